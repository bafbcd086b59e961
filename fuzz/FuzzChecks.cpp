/*
 * Looks a check up by target name in a constant table, comparing whole names in order. Without
 * KX_FUZZ_PORTS_CONF the table has no ports_conf entry, so that name gives nullptr like an unknown
 * one.
 */
#include "FuzzChecks.h"

FuzzCheck fuzzCheck(std::string_view target)
{
    struct Entry
    {
        std::string_view name;
        FuzzCheck check;
    };
    static constexpr Entry entries[] = {
        {"hex32", checkHex32},
        {"strtoint", checkStrToInt},
        {"richtext", checkRichText},
        {"richtext_layout", checkRichTextLayout},
        {"helptext_names", checkHelpTextNames},
        {"counteraxis", checkCounterAxis},
        {"cardstate", checkCardState},
#ifdef KX_FUZZ_PORTS_CONF
        {"ports_conf", checkPortsConf},
#endif
    };
    for (const Entry& e : entries)
        if (e.name == target)
            return e.check;
    return nullptr;
}
