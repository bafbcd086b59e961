/*
 * Answers one parsed JSON request with a reply line. answer() settles whether the client may send
 * the command, holds one card transaction around a command that changes the card, and turns
 * exceptions into error lines. run() then picks the command by name, checks its members, talks to
 * the chips and builds the reply. The sampler is the shared state: read-only commands take samples
 * and settings from it, and commands that write settings record there what they wrote. Request
 * checks come before the first write, so a malformed request leaves the card as it was.
 */
#include "Commands.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "CardTransaction.h"
#include "CounterChips.h"
#include "KxEnc8Version.h"
#include "SampleJson.h"
#include "Settings.h"

namespace kxenc8d {

namespace {

// The protocol's own version: a client can tell what it talks to before it relies on it.
constexpr int ProtocolVersion = 1;

// A request the service refuses: the message goes back as the error object.
struct RequestError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// What init gives without a multiplier, and what the probe leaves.
constexpr int ProbeMultiplier = 4;

// Refuses a member the command does not know instead of ignoring it. Otherwise a misspelt optional
// member would quietly select its default: "flags" with "chanels":[0] would read all channels.
void checkMembers(const JsonValue& request, const std::string& cmd,
                  std::initializer_list<std::string_view> allowed)
{
    for (const auto& [name, value] : request.members) {
        if (name == "cmd")
            continue;
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            std::string line;
            // The name is the client's own text, so it is written as a JSON string before it goes
            // into the message.
            appendJsonString(line, name);
            throw RequestError(cmd + " takes no member " + line);
        }
    }
}

// Both bounds are inclusive. An empty fallback makes the member compulsory; a given fallback is
// returned as it is, without the range check.
std::int64_t integerMember(const JsonValue& request, std::string_view name, std::int64_t min,
                           std::int64_t max, std::optional<std::int64_t> fallback)
{
    const JsonValue* v = request.find(name);
    if (!v) {
        if (!fallback)
            throw RequestError("\"" + std::string(name) + "\" is needed");
        return *fallback;
    }
    // The kind and integral tests come first, so the integer is compared only when the member
    // really holds a whole number; 1.5 or "3" is refused here.
    if (v->kind != JsonValue::Kind::Number || !v->integral || v->integer < min || v->integer > max)
        throw RequestError("\"" + std::string(name) + "\" must be a whole number from " +
                           std::to_string(min) + " to " + std::to_string(max));
    return v->integer;
}

// Works like integerMember, with a list of permitted words in place of a range. The comparison is
// exact, so "Load" does not match "load".
std::string stringMember(const JsonValue& request, std::string_view name,
                         std::initializer_list<std::string_view> allowed,
                         std::optional<std::string_view> fallback)
{
    const JsonValue* v = request.find(name);
    std::string list;
    // Built before the member is looked at because both refusals quote it, for example as: off,
    // load, home.
    for (const auto a : allowed)
        list += (list.empty() ? "" : ", ") + std::string(a);
    if (!v) {
        if (!fallback)
            throw RequestError("\"" + std::string(name) + "\" is needed: " + list);
        return std::string(*fallback);
    }
    if (v->kind != JsonValue::Kind::String ||
        std::find(allowed.begin(), allowed.end(), v->text) == allowed.end())
        throw RequestError("\"" + std::string(name) + "\" must be one of " + list);
    return v->text;
}

std::string channelsWanted()
{
    return "an array of channels 0 to " + std::to_string(kxenc8::Channels - 1);
}

// "channels": an array of the card's channels, each at most once. Without it, all (where
// allowed).
std::vector<int> channelsMember(const JsonValue& request, bool required)
{
    const JsonValue* v = request.find("channels");
    std::vector<int> channels;
    if (!v) {
        if (required)
            throw RequestError("\"channels\" is needed: " + channelsWanted());
        // A missing member and an empty array differ: without "channels" the command covers all
        // channels, while [] is refused below.
        for (int ch = 0; ch < kxenc8::Channels; ++ch)
            channels.push_back(ch);
        return channels;
    }
    if (v->kind != JsonValue::Kind::Array || v->items.empty())
        throw RequestError("\"channels\" must be " + channelsWanted());
    for (const JsonValue& item : v->items) {
        if (item.kind != JsonValue::Kind::Number || !item.integral)
            throw RequestError("\"channels\" must be " + channelsWanted());
        // The range is tested on the 64-bit value before it is narrowed to int. The other way
        // round, 4294967296 could be cut down to 0 and pass as channel 0.
        if (!IsChannel(item.integer))
            throw RequestError(ChannelRefusal(std::to_string(item.integer)));
        const int ch = static_cast<int>(item.integer);
        // The client's order is kept, so [3,0] is worked through and answered as 3, then 0, while
        // [3,3] is refused.
        if (std::find(channels.begin(), channels.end(), ch) != channels.end())
            throw RequestError("channel " + std::to_string(ch) + " is given twice");
        channels.push_back(ch);
    }
    return channels;
}

// The fallback differs by caller: init passes a fixed one, index the channel's own kept
// multiplier, and mode none, which makes the member compulsory.
int multiplierMember(const JsonValue& request, std::optional<int> fallback)
{
    const JsonValue* v = request.find("multiplier");
    if (!v) {
        if (!fallback)
            throw RequestError("\"multiplier\" is needed: 1, 2 or 4");
        return *fallback;
    }
    if (v->kind != JsonValue::Kind::Number || !v->integral)
        throw RequestError("\"multiplier\" must be 1, 2 or 4");
    if (!IsMultiplier(v->integer))
        throw RequestError(MultiplierRefusal(std::to_string(v->integer)));
    return static_cast<int>(v->integer);
}

// For the life of the object the channels' counters may jump (set, not counted): the sampler
// takes no speed across it.
class CounterJump
{
public:
    CounterJump(Sampler& sampler, ChannelSet channels) : m_sampler(sampler), m_channels(channels)
    {
        m_sampler.countersJumping(m_channels);
    }
    // Running in the destructor ends the jump when the card access throws as well; otherwise the
    // sampler would go on treating these channels as jumping.
    ~CounterJump() { m_sampler.countersJumped(m_channels); }
    // A copy would report the end of the same jump a second time, so there is none.
    CounterJump(const CounterJump&) = delete;
    CounterJump& operator=(const CounterJump&) = delete;

private:
    Sampler& m_sampler;
    ChannelSet m_channels;
};

// The name is pasted in without escaping. That holds because run() calls this only after comparing
// cmd with one of its own literals.
std::string ok(const std::string& cmd)
{
    return "{\"class\":\"ok\",\"cmd\":\"" + cmd + "\"}\n";
}

} // namespace

// The sampler is kept by reference and must outlive this object. The group name serves only the
// text of the refusal; whether a client may control the card reaches answer() as mayControl.
Commands::Commands(Sampler& sampler, std::string controlGroup)
    : m_sampler(sampler), m_controlGroup(std::move(controlGroup))
{
}

// The list must match the branches of run(): a new command needs a name here and a branch there,
// and a place in changesCard() if it writes to the card.
bool Commands::handles(const std::string& cmd)
{
    static const char* const all[] = {"version", "status", "read",  "flags",       "init", "reset",
                                      "preset",  "mode",   "index", "clear-error", "probe"};
    return std::find(std::begin(all), std::end(all), cmd) != std::end(all);
}

// Decides two things in answer(): whether the client needs control rights and whether the command
// runs inside a card transaction. A writing command left out here would get neither.
bool Commands::changesCard(const std::string& cmd)
{
    return cmd == "init" || cmd == "reset" || cmd == "preset" || cmd == "mode" || cmd == "index" ||
           cmd == "clear-error" || cmd == "probe";
}

std::string Commands::refusal(const std::string& cmd) const
{
    return errorLine(cmd +
                     " changes the card: only root, the service's user and members of the group " +
                     m_controlGroup + " may send it");
}

std::string Commands::answer(const JsonValue& request, const std::string& cmd, bool mayControl,
                             const ServerFigures& figures)
{
    // Tested before the transaction is opened, so a client without the right never takes hold of
    // the card.
    if (changesCard(cmd) && !mayControl)
        return refusal(cmd);
    try {
        // No transaction is opened around a read-only command, so version or status does not have
        // to wait for the card.
        if (!changesCard(cmd))
            return run(request, cmd, figures);
        // A command on several channels is one transaction, so it is carried out whole or not
        // at all; the chip library's own transactions nest inside it.
        tavix32::CardTransaction whole;
        // Joins the path of a CardBusyError thrown deeper down. Its text is not sent, as the
        // handler below has its own wording.
        if (whole.refused())
            throw CardBusyError("busy");
        return run(request, cmd, figures);
    } catch (const RequestError& e) {
        // RequestError has to be caught before std::exception, its base; otherwise a plain refusal
        // would be reported as a failed command.
        return errorLine(e.what());
    } catch (const CardBusyError&) {
        return errorLine("the card is busy: another program holds it; nothing was sent, try again");
    } catch (const std::exception& e) {
        return errorLine(cmd + " failed: " + e.what());
    }
}

std::string Commands::run(const JsonValue& request, const std::string& cmd,
                          const ServerFigures& figures)
{
    const std::uint16_t base = m_sampler.base();
    // After a command that wrote to the card: an empty bus takes every write without a word, so
    // the chips it needed must answer the flag-register test.
    auto answered = [&](std::string line, ChannelSet channels = AllChannels) {
        // Only the chips behind the given channels count, so a silent chip elsewhere does not
        // spoil a command that never needed it. An empty string means that the needed chips
        // answered.
        const std::string refusal =
            NoCardRefusal(baseText(base), AnsweringChips(base), ChipsOf(channels));
        // The test follows the writes and any update of the sampler's settings. A refusal here
        // replaces the ok reply and leaves that update standing.
        if (!refusal.empty())
            throw RequestError(refusal);
        return line;
    };

    if (cmd == "version") {
        checkMembers(request, cmd, {});
        return std::string("{\"class\":\"version\",\"version\":\"") + KXENC8_VERSION +
               "\",\"protocol\":" + std::to_string(ProtocolVersion) + "}\n";
    }
    if (cmd == "status") {
        checkMembers(request, cmd, {});
        const ServiceState state = m_sampler.state();
        // Empty as long as the ring holds no sample; the reply then carries null instead of a
        // number.
        const auto seq = m_sampler.ring().latestSeq();
        std::string out = "{\"class\":\"status\",\"base\":\"" + baseText(base) + "\",\"card\":";
        out += state.cardAnswers ? "true" : "false";
        out += ",\"rate\":" + std::to_string(m_sampler.rate());
        out += ",\"late\":" + std::to_string(state.lateCount);
        out += ",\"overruns\":" + std::to_string(figures.overruns);
        out += ",\"clients\":" + std::to_string(figures.clients);
        out += ",\"seq\":";
        out += seq ? std::to_string(*seq) : "null";
        out += ",\"ring\":" + std::to_string(m_sampler.ring().capacity());
        // Nanoseconds to whole seconds, with the fraction dropped: 5999999999 gives 5.
        out += ",\"started\":" + std::to_string(m_sampler.startedWallNs() / 1000000000);
        out += ",\"resolution\":[";
        // One pass fills three arrays, so position n in each of them belongs to channel n.
        std::string multipliers, presets;
        for (int ch = 0; ch < kxenc8::Channels; ++ch) {
            const ChannelKeeping k = m_sampler.keeping(ch);
            const char* comma = ch ? "," : "";
            out += comma + std::to_string(k.resolution);
            multipliers += comma + std::to_string(k.multiplier);
            presets += comma + std::to_string(k.preset);
        }
        out += "],\"multiplier\":[" + multipliers + "],\"preset\":[" + presets + "]}\n";
        return out;
    }
    if (cmd == "read") {
        checkMembers(request, cmd, {});
        const auto sample = m_sampler.latest();
        if (!sample)
            throw RequestError("no sample yet: the service has just started");
        std::string out;
        appendSampleObject(out, *sample);
        return out + "\n";
    }
    if (cmd == "flags") {
        checkMembers(request, cmd, {"channels"});
        const std::vector<int> channels = channelsMember(request, false);
        std::string chs, values;
        for (const int ch : channels) {
            // Both lists grow together, so one test for the first entry serves both, and each
            // flags value stands at the position of its channel.
            const char* comma = chs.empty() ? "" : ",";
            chs += comma + std::to_string(ch);
            values += comma + std::to_string(ReadFlags(kxenc8::dataPort(base, ch)));
        }
        return "{\"class\":\"flags\",\"channels\":[" + chs + "],\"flags\":[" + values + "]}\n";
    }
    if (cmd == "init") {
        checkMembers(request, cmd, {"multiplier"});
        const int multiplier = multiplierMember(request, ProbeMultiplier);
        {
            // The inner block ends the jump as soon as the card is set up. If InitCard throws,
            // keepInitialised below is skipped and the kept settings stay as they were.
            const CounterJump jump(m_sampler, AllChannels);
            InitCard(base, multiplier);
        }
        m_sampler.keepInitialised(multiplier);
        return answered(ok(cmd));
    }
    if (cmd == "reset") {
        checkMembers(request, cmd, {"channels"});
        const std::vector<int> channels = channelsMember(request, true);
        {
            // Only the named channels are marked as jumping, so the sampler need not drop the
            // speed of the others.
            const CounterJump jump(m_sampler, ChannelSetOf(channels));
            for (const int ch : channels)
                ResetCounter(kxenc8::dataPort(base, ch));
        }
        return answered(ok(cmd), ChannelSetOf(channels));
    }
    if (cmd == "preset") {
        checkMembers(request, cmd, {"channels", "value"});
        const std::vector<int> channels = channelsMember(request, true);
        // The lower bound of 0 is enforced before the cast, so -1 is refused and does not turn
        // into a huge unsigned preset.
        const auto value =
            static_cast<std::uint32_t>(integerMember(request, "value", 0, MaxPreset, std::nullopt));
        for (const int ch : channels) {
            WritePreset(kxenc8::dataPort(base, ch), value);
            // Read, change one field, write back: the channel's resolution and multiplier must
            // survive a new preset.
            ChannelKeeping k = m_sampler.keeping(ch);
            k.preset = value;
            m_sampler.keep(ch, k);
        }
        return answered(ok(cmd), ChannelSetOf(channels));
    }
    if (cmd == "mode") {
        checkMembers(request, cmd, {"channels", "multiplier"});
        const std::vector<int> channels = channelsMember(request, true);
        const int multiplier = multiplierMember(request, std::nullopt);
        // If both axes of a chip are named, the chip is set twice to the same multiplier, so the
        // order of the channels does not matter.
        for (const int ch : channels) {
            SetMultiplier(kxenc8::dataPort(base, ch), multiplier);
            // The command reaches both axes of the chip.
            for (const int c : {ch, kxenc8::partnerOf(ch)}) {
                ChannelKeeping k = m_sampler.keeping(c);
                k.multiplier = multiplier;
                m_sampler.keep(c, k);
            }
        }
        return answered(ok(cmd), ChannelSetOf(channels));
    }
    if (cmd == "index") {
        checkMembers(request, cmd,
                     {"channels", "function", "resolution", "multiplier", "polarity"});
        const std::vector<int> channels = channelsMember(request, true);
        const std::string function =
            stringMember(request, "function", {"off", "load", "home"}, std::nullopt);
        const std::string polarity =
            stringMember(request, "polarity", {"negative", "positive"}, "negative");
        // Check every channel's homing preset before anything is sent: all or nothing.
        std::vector<IndexSetting> settings;
        for (const int ch : channels) {
            // Resolution and multiplier default to what is kept for this very channel. One request
            // can thus give different settings per channel, which is why both members are read
            // inside the loop.
            const ChannelKeeping kept = m_sampler.keeping(ch);
            IndexSetting s;
            // stringMember has let through only three words, so what is left after off and load is
            // home.
            s.function = function == "off"    ? IndexFunction::Off
                         : function == "load" ? IndexFunction::Load
                                              : IndexFunction::Home;
            s.polarity = polarity == "positive" ? IndexPolarity::Positive : IndexPolarity::Negative;
            // For home, a resolution too small is the homing rule's to refuse, in its words.
            const std::int64_t fewest = s.function == IndexFunction::Home ? 0 : 1;
            s.resolution = static_cast<std::uint32_t>(integerMember(
                request, "resolution", fewest, MaxHomingCounts, std::int64_t(kept.resolution)));
            s.multiplier = multiplierMember(request, kept.multiplier);
            if (s.function == IndexFunction::Home && !HomingPreset(s.resolution, s.multiplier))
                throw RequestError(HomingRefusal(s.resolution, s.multiplier));
            settings.push_back(s);
        }
        // Second pass, reached only when every channel has passed. settings[i] belongs to
        // channels[i], as both were filled in the same order.
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const IndexSetting& s = settings[i];
            SetIndex(kxenc8::dataPort(base, channels[i]), s);
            ChannelKeeping k = m_sampler.keeping(channels[i]);
            k.resolution = s.resolution;
            k.multiplier = s.multiplier;
            // Homing also changes the preset, so the record follows. The value is certain to exist
            // because the first pass tested the same resolution and multiplier.
            if (s.function == IndexFunction::Home)
                k.preset = *HomingPreset(s.resolution, s.multiplier);
            m_sampler.keep(channels[i], k);
        }
        return answered(ok(cmd), ChannelSetOf(channels));
    }
    if (cmd == "clear-error") {
        checkMembers(request, cmd, {"channels"});
        // Unlike reset, preset, mode and index, this command may leave out "channels" and then
        // covers all of them.
        const std::vector<int> channels = channelsMember(request, false);
        for (const int ch : channels)
            ClearErrorFlag(kxenc8::dataPort(base, ch));
        return answered(ok(cmd), ChannelSetOf(channels));
    }
    if (cmd == "probe") {
        checkMembers(request, cmd, {});
        // The probe leaves the card as an initialisation with kx-enc8 init's multiplier does.
        CardProbe probe;
        {
            // The result is declared outside this block so that it outlives the jump, which must
            // be over before the settings are recorded.
            const CounterJump jump(m_sampler, AllChannels);
            probe = ProbeCard(base, ProbeMultiplier);
        }
        m_sampler.keepInitialised(ProbeMultiplier);
        // The reply does not pass through answered(): a chip that stays silent is a finding to
        // report per chip here, not a reason to refuse.
        std::string out = "{\"class\":\"probe\",\"answers\":";
        out += probe.allAnswer() ? "true" : "false";
        out += ",\"chips\":[";
        for (std::size_t chip = 0; chip < probe.chips.size(); ++chip) {
            if (chip)
                out += ',';
            out += "{\"chip\":" + std::to_string(chip) + ",\"verdict\":\"" +
                   ChipVerdictName(probe.chips[chip].verdict) +
                   "\",\"differing\":" + std::to_string(probe.chips[chip].differingBits) + "}";
        }
        return out + "]}\n";
    }
    // Reached only with a name that no branch above knows; answer() turns it into an error line.
    throw RequestError("unknown command");
}

} // namespace kxenc8d
