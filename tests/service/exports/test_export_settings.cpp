// The exports' settings as a user writes them (configuration file or command line), and the
// texts the MQTT export publishes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Exports.h"
#include "ModbusMap.h"
#include "MqttPayload.h"
#include "PrivateFile.h"

using namespace kxenc8d;

namespace {

// One setting as the user would write it, with the verdict expected. The name becomes part of the
// test's name, so it must be unique and made of letters and digits.
struct SettingCase
{
    const char* name;
    const char* setting;
    const char* value;
    const char* error; // a part of the one-line error, or nullptr when accepted
};

class ExportSetting : public ::testing::TestWithParam<SettingCase>
{
};

TEST_P(ExportSetting, AcceptedOrRefusedInOneLine)
{
    const auto& tc = GetParam();
    // Fresh for each case, so the checks for a refused value can compare with the defaults.
    ExportSettings s;
    const std::string error = applyExportSetting(s, tc.setting, tc.value);
    // An accepted value does change the settings, so the checks on untouched defaults below are
    // left out for it.
    if (!tc.error) {
        EXPECT_EQ(error, "");
        return;
    }
    EXPECT_NE(error.find(tc.error), std::string::npos) << error;
    // UserControlCharacter passes a value with a newline inside, so an error that quoted it raw
    // would fail here.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // A refused value changes nothing.
    EXPECT_FALSE(s.modbus.enabled);
    EXPECT_FALSE(s.mqtt.enabled);
    EXPECT_EQ(s.mqtt.rate, MqttSettings{}.rate);
    EXPECT_EQ(s.mqtt.qos, 0);
}

// Many cases sit on either side of a limit: 64 clients pass and 65 do not, port 1023 is still
// refused as below 1024, and 65536 is one above the highest port. Ports 0 and 65536 expect the
// range text rather than the one about low ports. "15o2", "10Hz" and "1.5" check that a number is
// read to its end and not cut at the first odd character. The expected text is a fragment, so the
// wording around it may change without touching the table.
INSTANTIATE_TEST_SUITE_P(
    Values, ExportSetting,
    ::testing::Values(
        SettingCase{"ModbusIpv4", "modbus", "127.0.0.1:1502", nullptr},
        SettingCase{"ModbusIpv6", "modbus", "[::1]:1502", nullptr},
        SettingCase{"ModbusAnyAddress", "modbus", "0.0.0.0:1502", nullptr},
        SettingCase{"ModbusStandardPortRefused", "modbus", "127.0.0.1:502", "below 1024"},
        SettingCase{"ModbusPort1023Refused", "modbus", "127.0.0.1:1023", "below 1024"},
        SettingCase{"ModbusPortZero", "modbus", "127.0.0.1:0", "1 to 65535"},
        SettingCase{"ModbusPortTooHigh", "modbus", "127.0.0.1:65536", "1 to 65535"},
        SettingCase{"ModbusPortNotANumber", "modbus", "127.0.0.1:15o2", "1 to 65535"},
        SettingCase{"ModbusNoPort", "modbus", "127.0.0.1", "no port"},
        SettingCase{"ModbusEmptyPort", "modbus", "127.0.0.1:", "1 to 65535"},
        SettingCase{"ModbusHostName", "modbus", "localhost:1502", "numeric"},
        SettingCase{"ModbusIpv6WithoutBrackets", "modbus", "::1:1502", "brackets"},
        SettingCase{"ModbusIpv6Unclosed", "modbus", "[::1:1502", "']'"},
        SettingCase{"ModbusIpv4InBrackets", "modbus", "[127.0.0.1]:1502", "numeric"},
        SettingCase{"ModbusMaxClients", "modbus-max-clients", "64", nullptr},
        SettingCase{"ModbusNoClients", "modbus-max-clients", "0", "from 1 to 64"},
        SettingCase{"ModbusTooManyClients", "modbus-max-clients", "65", "from 1 to 64"},
        SettingCase{"ModbusIdleTimeout", "modbus-idle-timeout", "3600", nullptr},
        SettingCase{"ModbusIdleTimeoutZero", "modbus-idle-timeout", "0", "seconds from 1"},
        SettingCase{"ModbusIdleTimeoutFraction", "modbus-idle-timeout", "1.5", "seconds from 1"},
        SettingCase{"MqttHost", "mqtt", "broker.plant.example", nullptr},
        SettingCase{"MqttHostPort", "mqtt", "127.0.0.1:1884", nullptr},
        SettingCase{"MqttIpv6", "mqtt", "[::1]:8883", nullptr},
        SettingCase{"MqttBadHost", "mqtt", "bro ker", "not a host"},
        SettingCase{"MqttEmptyHost", "mqtt", "", "not a host"},
        SettingCase{"MqttBadPort", "mqtt", "broker:99999", "1 to 65535"},
        SettingCase{"MqttEmptyPort", "mqtt", "broker:", "1 to 65535"},
        SettingCase{"PrefixNested", "mqtt-prefix", "plant/line3/enc", nullptr},
        SettingCase{"PrefixWildcard", "mqtt-prefix", "plant/+/enc", "'+', '#'"},
        SettingCase{"PrefixHash", "mqtt-prefix", "plant/#", "'+', '#'"},
        SettingCase{"PrefixTrailingSlash", "mqtt-prefix", "plant/", "trailing"},
        SettingCase{"PrefixEmpty", "mqtt-prefix", "", "trailing"},
        SettingCase{"PrefixNotUtf8", "mqtt-prefix", "plant/\xff", "UTF-8"},
        SettingCase{"RateFraction", "mqtt-rate", "0.5", nullptr},
        SettingCase{"RateZero", "mqtt-rate", "0", "above 0"},
        SettingCase{"RateNegative", "mqtt-rate", "-10", "above 0"},
        SettingCase{"RateTooHigh", "mqtt-rate", "20000", "at most 10000"},
        SettingCase{"RateNotANumber", "mqtt-rate", "fast", "above 0"},
        SettingCase{"RateInfinite", "mqtt-rate", "inf", "above 0"},
        SettingCase{"RateTrailing", "mqtt-rate", "10Hz", "above 0"},
        SettingCase{"QosOne", "mqtt-qos", "1", nullptr},
        SettingCase{"QosTwo", "mqtt-qos", "2", "0 or 1"},
        SettingCase{"QosEmpty", "mqtt-qos", "", "0 or 1"},
        SettingCase{"UserControlCharacter", "mqtt-user", "ab\ncd", "control"},
        SettingCase{"UserEmpty", "mqtt-user", "", "1 to 256"},
        SettingCase{"CaFileMissing", "mqtt-cafile", "/nonexistent/ca.pem", "No such file"},
        SettingCase{"CaFileIsAFolder", "mqtt-cafile", "/", "not a regular file"},
        SettingCase{"PasswordFileMissing", "mqtt-password-file", "/nonexistent/pw",
                    "No such file"}),
    [](const auto& info) { return std::string(info.param.name); });

// One settings object goes through all the calls, so their order matters: later values replace
// earlier ones.
TEST(ExportSettings, AcceptedValuesLandInTheSettings)
{
    ExportSettings s;
    ASSERT_EQ(applyExportSetting(s, "modbus", "[::1]:1502"), "");
    EXPECT_TRUE(s.modbus.enabled);
    // The brackets separate an IPv6 address from its port and are not stored.
    EXPECT_EQ(s.modbus.address, "::1");
    EXPECT_EQ(s.modbus.port, 1502);
    ASSERT_EQ(applyExportSetting(s, "mqtt", "[::1]:8884"), "");
    EXPECT_EQ(s.mqtt.host, "::1");
    EXPECT_EQ(s.mqtt.port, 8884);
    // Port 8884 is still set from the call before, so the 0 below shows that a host without a port
    // clears the old one.
    ASSERT_EQ(applyExportSetting(s, "mqtt", "broker"), "");
    EXPECT_EQ(s.mqtt.port, 0) << "no port: the usual one, chosen with TLS in mind";
    ASSERT_EQ(applyExportSetting(s, "mqtt-rate", "2.5"), "");
    EXPECT_EQ(s.mqtt.rate, 2.5);
    ASSERT_EQ(applyExportSetting(s, "modbus-idle-timeout", "5"), "");
    // The user writes seconds and the setting holds milliseconds: 5 becomes 5000.
    EXPECT_EQ(s.modbus.idleTimeoutMs, 5000);
    ASSERT_EQ(applyExportSetting(s, "modbus-max-clients", "20"), "");
    EXPECT_EQ(s.modbus.maxClients, 20);
    // "off" undoes a configuration file's export from the command line.
    ASSERT_EQ(applyExportSetting(s, "modbus", "off"), "");
    EXPECT_FALSE(s.modbus.enabled);
    // The value is a lone control character, which a setting may take or refuse. What counts is
    // that the name is recognised, so that a name added to the list without being handled fails
    // here.
    for (const auto& name : exportSettingNames())
        EXPECT_EQ(applyExportSetting(s, name, "\x01").find("not a setting"), std::string::npos)
            << name << " is listed but not applied";
}

// Files holding a secret, in a folder of the test's own.
class SecretFiles : public ::testing::Test
{
protected:
    std::filesystem::path m_dir;
    void SetUp() override
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kx-secret-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(templ.data()));
        // mkdtemp writes the final name over the X's in place, so the path is taken after the
        // call.
        m_dir = templ;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    // Writes `content` to a file in the folder, replacing one of the same name, and returns its
    // path.
    std::string file(const char* name, const std::string& content, mode_t mode)
    {
        const auto p = m_dir / name;
        // The temporary stream closes at the end of this statement, so the content is written
        // before the mode changes. The mode is then set by chmod because the one given at creation
        // depends on the umask.
        std::ofstream(p) << content;
        ::chmod(p.c_str(), mode);
        return p.string();
    }
};

TEST_F(SecretFiles, PasswordFileReadableByOthersIsRefusedWithoutItsContent)
{
    // Each mode lets someone besides the owner read: the group with 0640 and 0660, others with
    // 0604, both with 0644.
    for (mode_t mode : {0640, 0604, 0660, 0644}) {
        const auto path = file("pw", "s3cr3t-pass\n", mode);
        ExportSettings s;
        const auto error = applyExportSetting(s, "mqtt-password-file", path);
        EXPECT_NE(error.find("chmod 600"), std::string::npos) << std::oct << mode << " " << error;
        // The error may end up in a log or on a terminal, so it must not quote the secret.
        EXPECT_EQ(error.find("s3cr3t"), std::string::npos) << error;
        std::string readError;
        // Reading has to refuse the file by itself too, since its mode can change after the
        // setting was applied.
        EXPECT_FALSE(readSecretLine(path, "mqtt-password-file", readError));
        EXPECT_NE(readError.find("chmod 600"), std::string::npos) << readError;
        // A TLS client key is a secret too.
        EXPECT_NE(applyExportSetting(s, "mqtt-keyfile", path).find("chmod 600"), std::string::npos);
    }
}

TEST_F(SecretFiles, PasswordIsTheFirstLineWithoutItsEnd)
{
    // Spaces inside the password are kept, "\r\n" is dropped as a whole, a missing newline is
    // fine, and everything after the first line is ignored.
    struct
    {
        const char* content;
        const char* password;
    } cases[] = {{"pass word\n", "pass word"},
                 {"crlf\r\n", "crlf"},
                 {"no-newline", "no-newline"},
                 {"first\nsecond\n", "first"}};
    for (const auto& c : cases) {
        const auto path = file("pw", c.content, 0600);
        ExportSettings s;
        EXPECT_EQ(applyExportSetting(s, "mqtt-password-file", path), "");
        std::string error;
        const auto got = readSecretLine(path, "mqtt-password-file", error);
        ASSERT_TRUE(got) << error;
        EXPECT_EQ(*got, c.password);
    }
    std::string error;
    // A file with just a newline is not empty, but its first line is, and that is refused as well.
    EXPECT_FALSE(readSecretLine(file("empty", "\n", 0600), "mqtt-password-file", error));
    EXPECT_NE(error.find("empty"), std::string::npos);
    // 5000 bytes without a newline are more than the 4096 allowed.
    EXPECT_FALSE(readSecretLine(file("big", std::string(5000, 'x'), 0600), "f", error));
    EXPECT_NE(error.find("4 KiB"), std::string::npos);
}

TEST(MqttPayload, SampleAsJson)
{
    Sample s;
    s.seq = 42;
    // The last nine digits are the fraction, 000123999 ns. Cut to microseconds that is .000123;
    // rounding would print .000124.
    s.wallNs = 1'767'225'600'000'123'999; // the microseconds are cut, not rounded up
    // 8388607 and -8388608 are the ends of the signed 24-bit range.
    s.counts = {0, 1, -1, 8388607, -8388608, 2, 3, 4};
    // Speeds are rounded to two decimals: 15.004 gives 15.00 and -15.006 gives -15.01. -0.001
    // rounds to zero and must print as 0.00, where plain printf formatting would give -0.00.
    s.speeds = {0, 15.004, -15.006, -0.001, 1500, 0, 0, 0};
    EXPECT_EQ(samplePayload(s), "{\"seq\":42,\"time\":1767225600.000123,"
                                "\"counts\":[0,1,-1,8388607,-8388608,2,3,4],"
                                "\"speeds\":[0.00,15.00,-15.01,0.00,1500.00,0.00,0.00,0.00]}");
}

TEST(MqttPayload, DefaultPrefixNamesHostAndBase)
{
    EXPECT_EQ(defaultTopicPrefix("line3-pc", 0x300), "kx-enc8/line3-pc/300");
    // The base address appears in upper-case hexadecimal without 0x.
    EXPECT_EQ(defaultTopicPrefix("pc", 0x2a0), "kx-enc8/pc/2A0");
    // '+' and '#' are MQTT wildcards and '/' would add a topic level, so each one in the host name
    // becomes an underscore.
    EXPECT_EQ(defaultTopicPrefix("odd+host#/x", 0x300), "kx-enc8/odd_host__x/300");
}

} // namespace
