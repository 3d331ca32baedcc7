// Helpers of the preset tests: host parameters by name, the reports a chain posted, and an encoder
// of preset texts written from the file format alone (Base64, a stored ZIP entry and binary XML
// made here byte by byte), so the reader is checked against something it did not write itself.
#pragma once

#include "engine/chain/support/ChainFixture.h"
#include "messages/CommandPost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sorbel_test
{
inline NIRD_HOST_PARAM* parameter (Engine_FX_Chain& chain, const char* name)
{
    for (auto* p : *chain.host_param_list())
        if (juce::String (p->name) == name)
            return p;
    ADD_FAILURE() << "no host parameter " << name;
    return nullptr;
}

inline SG* node_of (Engine_FX_Chain& chain, const char* name)
{
    auto* p = parameter (chain, name);
    if (p == nullptr)
        return nullptr;
    const auto& m = *chain.masterList()[(size_t) p->master_index]->rec;
    return chain.get_SG (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG);
}

inline void set_knob (Engine_FX_Chain& chain, const char* name, float v)
{
    if (SG* n = node_of (chain, name))
    {
        n->rec->SG_GUI_POS_CURRENT_OUT = n->rec->SG_GUI_POS_FOLLOW_OUT = v;
        SG_set_position (*n->rec, v);
    }
}

inline float knob (Engine_FX_Chain& chain, const char* name)
{
    SG* n = node_of (chain, name);
    return n != nullptr ? n->rec->SG_GUI_POS_CURRENT_IN : -1.0f;
}

// The patch as the preset element holds it (no host-only values).
inline juce::String patch_of (Engine_FX_Chain& chain)
{
    juce::XmlElement preset ("PRESET");
    chain.fill_XML_NIRD_PRESET (&preset, 0, false);
    return preset.toString();
}

// Ids of the records the chain tree posted since the last call; the records are freed.
inline std::vector<int> posted_ids (Engine_FX_Chain& chain)
{
    std::vector<COMMAND_POST*> records;
    chain.COMMAND_get_ENGINE_POST_To_GUI (&records);
    std::vector<int> ids;
    for (auto* r : records)
    {
        ids.push_back (r->id);
        COMMAND_POST_delete (r);
    }
    return ids;
}

// The preset-load reports among the posted ids (528..538).
inline std::vector<int> load_reports (Engine_FX_Chain& chain)
{
    std::vector<int> out;
    for (int id : posted_ids (chain))
        if (id >= 528 && id <= 538)
            out.push_back (id);
    return out;
}

namespace independent
{
inline std::string base64 (const std::string& bytes)
{
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3)
    {
        const uint32_t v = ((uint8_t) bytes[i] << 16) | ((uint8_t) bytes[i + 1] << 8) | (uint8_t) bytes[i + 2];
        for (int k = 3; k >= 0; --k)
            out += alphabet[(v >> (6 * k)) & 63];
    }
    if (i + 1 == bytes.size())
    {
        const uint32_t v = (uint8_t) bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    }
    else if (i + 2 == bytes.size())
    {
        const uint32_t v = ((uint8_t) bytes[i] << 16) | ((uint8_t) bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

inline uint32_t crc32 (const std::string& bytes)
{
    uint32_t crc = 0xffffffffu;
    for (char ch : bytes)
    {
        crc ^= (uint8_t) ch;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void le16 (std::string& s, uint32_t v)
{
    s += (char) (v & 0xff);
    s += (char) ((v >> 8) & 0xff);
}

inline void le32 (std::string& s, uint32_t v)
{
    le16 (s, v & 0xffff);
    le16 (s, v >> 16);
}

// A ZIP archive with one stored (uncompressed) entry.
inline std::string stored_zip (const std::string& name, const std::string& content)
{
    const uint32_t crc = crc32 (content);
    std::string local;
    le32 (local, 0x04034b50);
    le16 (local, 10);
    le16 (local, 0);
    le16 (local, 0); // stored
    le16 (local, 0);
    le16 (local, 0x21);
    le32 (local, crc);
    le32 (local, (uint32_t) content.size());
    le32 (local, (uint32_t) content.size());
    le16 (local, (uint32_t) name.size());
    le16 (local, 0);
    local += name;
    local += content;

    std::string central;
    le32 (central, 0x02014b50);
    le16 (central, 20);
    le16 (central, 10);
    le16 (central, 0);
    le16 (central, 0);
    le16 (central, 0);
    le16 (central, 0x21);
    le32 (central, crc);
    le32 (central, (uint32_t) content.size());
    le32 (central, (uint32_t) content.size());
    le16 (central, (uint32_t) name.size());
    le16 (central, 0);
    le16 (central, 0);
    le16 (central, 0);
    le16 (central, 0);
    le32 (central, 0);
    le32 (central, 0); // local header offset
    central += name;

    std::string end;
    le32 (end, 0x06054b50);
    le16 (end, 0);
    le16 (end, 0);
    le16 (end, 1);
    le16 (end, 1);
    le32 (end, (uint32_t) central.size());
    le32 (end, (uint32_t) local.size());
    le16 (end, 0);
    return local + central + end;
}

// "VC2!", the text's length (little-endian), the text and a zero byte.
inline std::string binary_xml (const std::string& xmlText)
{
    std::string out = "VC2!";
    le32 (out, (uint32_t) xmlText.size());
    out += xmlText;
    out += '\0';
    return out;
}

inline std::string preset_text (const std::string& xmlText, const std::string& name, const std::string& rank,
                                const std::string& header = "TOVEK Sorbel_PRESET")
{
    return header + ":" + base64 (stored_zip (name + ".xml", binary_xml (xmlText))) + ":END" + name + "(" + rank + ")";
}
}
}
