// The bytes of a configuration file, built from the file layout alone and
// independently of Pelto's writer, so the editor's tests check what it
// wrote rather than agree with it. Also used to lay out the files the
// editor starts from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ImageAddress {
    int zone, net, node, point;
    std::string domain;
};

struct ImageDomain {
    std::string outbound, name, base;
    int zone;
};

struct ConfigImage {
    // A new configuration: the colours every new file gets, pack empty
    // netmail on, everything else empty or off.
    uint8_t colours[52] = {3,  30, 47, 14, 15, 113, 11, 4,  14, 15,  1,   15, 30, 31, 113,
                           30, 15, 15, 14, 11, 12,  15, 9,  7,  10,  47,  15, 11, 11, 11,
                           11, 13, 14, 12, 29, 31,  30, 31, 23, 156, 113, 49, 49, 15, 49};
    std::string matrix, nodelist, adept_outbound, sysop, log;
    uint8_t pack_arcmail = 0, pack_empty = 1, adept = 0, sort = 0;
    uint16_t switches = 0;
    uint8_t reserved_fill = 0;  // the reserved bytes 580-1277 of the main record
    std::vector<ImageDomain> domains;
    std::vector<ImageAddress> lists[5];  // system, netmail to/from, files to/from

    std::string bytes() const {
        std::string out("\x01\x0a", 2);
        out.append(reinterpret_cast<const char*>(colours), 52);
        std::string main(1280, '\0');
        auto put = [&main](size_t at, const std::string& s) { main.replace(at, s.size(), s); };
        put(0, matrix);
        put(128, nodelist);
        put(256, adept_outbound);
        put(388, sysop);
        main[428] = static_cast<char>(pack_arcmail);
        main[429] = static_cast<char>(pack_empty);
        main[430] = static_cast<char>(adept);
        main[431] = static_cast<char>(sort);
        put(432, log);
        for (size_t i = 580; i < 1278; ++i) main[i] = static_cast<char>(reserved_fill);
        main[1278] = static_cast<char>(switches & 0xFF);
        main[1279] = static_cast<char>(switches >> 8);
        out += main;
        for (const ImageDomain& d : domains) {
            out += '\x01';
            for (const std::string* s : {&d.outbound, &d.name, &d.base}) {
                out += *s;
                out += '\0';
            }
            out += le16(d.zone);
        }
        out += '\0';
        for (const auto& list : lists) {
            for (const ImageAddress& a : list) {
                out += '\x01';
                out += le16(a.zone) + le16(a.net) + le16(a.node) + le16(a.point);
                std::string domain = a.domain;
                domain.resize(40, '\0');
                out += domain;
            }
            out += '\0';
        }
        return out;
    }

    static std::string le16(int value) {
        std::string s(2, '\0');
        s[0] = static_cast<char>(value & 0xFF);
        s[1] = static_cast<char>((value >> 8) & 0xFF);
        return s;
    }
};

enum {
    IMAGE_SYSTEM = 0,
    IMAGE_NETMAIL_TO = 1,
    IMAGE_NETMAIL_FROM = 2,
    IMAGE_FILES_TO = 3,
    IMAGE_FILES_FROM = 4
};
