// mkmsg: writes FTS-0001 stored messages (*.MSG) from a readable text
// description. Builds the matrix mail area of the sample system and the
// netmail of the peer tests.
//
//   mkmsg DESCRIPTION DIRECTORY
//
// The description is a series of messages, each opened by "message NAME"
// (the file written in DIRECTORY). Lines inside a message:
//   from NAME / to NAME / subject TEXT     header texts
//   orig ADDRESS / dest ADDRESS            zone:net/node[.point]
//   date TEXT                              19 characters, "01 Jan 96  00:00:00"
//   attr WORD...                           attribute bits by name, or 0xNNNN
//   cost N                                 the cost word
//   ^KLUDGE TEXT                           a kludge line (byte 1, TEXT, CR)
//   |TEXT                                  a text line (TEXT, CR); "|" alone
//                                          is an empty line
// A value in double quotes keeps its blanks at either end. "#" at the start
// of a line makes it a comment. ${NAME} in a value is
// replaced by the environment variable NAME. Lines are taken in order, so
// kludges and text mix as written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace {

struct Address {
    int zone = 0, net = 0, node = 0, point = 0;
};

struct Message {
    std::string file;
    std::string from, to, subject, date = "01 Jan 96  00:00:00";
    Address orig, dest;
    bool has_orig = false, has_dest = false;
    uint16_t attribute = 0, cost = 0;
    std::string body;  // kludges and text, CR-terminated lines
};

struct AttributeName {
    const char* word;
    uint16_t bit;
};

const AttributeName kAttributes[] = {
    {"private", 0x0001},
    {"crash", 0x0002},
    {"received", 0x0004},
    {"sent", 0x0008},
    {"file", 0x0010},
    {"in-transit", 0x0020},
    {"orphan", 0x0040},
    {"kill-sent", 0x0080},
    {"local", 0x0100},
    {"hold", 0x0200},
    {"direct", 0x0400},
    {"file-request", 0x0800},
    {"receipt-request", 0x1000},
    {"is-receipt", 0x2000},
    {"audit-request", 0x4000},
    {"update-request", 0x8000},
};

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// ${NAME} from the environment; an unset variable is an error.
bool expand(const std::string& in, std::string& out, std::string& why) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in.compare(i, 2, "${") != 0) {
            out += in[i];
            continue;
        }
        size_t close = in.find('}', i);
        if (close == std::string::npos) {
            why = "unterminated ${";
            return false;
        }
        std::string name = in.substr(i + 2, close - i - 2);
        const char* value = getenv(name.c_str());
        if (!value) {
            why = "environment variable " + name + " is not set";
            return false;
        }
        out += value;
        i = close;
    }
    return true;
}

bool parse_address(const std::string& text, Address& a) {
    int used = 0;
    a = Address();
    if (sscanf(text.c_str(), "%d:%d/%d%n", &a.zone, &a.net, &a.node, &used) != 3) return false;
    if (text[used] == '.') {
        int more = 0;
        if (sscanf(text.c_str() + used, ".%d%n", &a.point, &more) != 1) return false;
        used += more;
    }
    return static_cast<size_t>(used) == text.size();
}

bool parse_attribute(const std::string& text, uint16_t& out, std::string& why) {
    out = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(" \t", pos);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(pos, end - pos);
        pos = text.find_first_not_of(" \t", end);
        if (pos == std::string::npos) pos = text.size();
        if (word.empty()) continue;
        if (word.rfind("0x", 0) == 0) {
            out |= static_cast<uint16_t>(strtoul(word.c_str(), nullptr, 16));
            continue;
        }
        bool known = false;
        for (const AttributeName& a : kAttributes) {
            if (word == a.word) {
                out |= a.bit;
                known = true;
            }
        }
        if (!known) {
            why = "unknown attribute " + word;
            return false;
        }
    }
    return true;
}

// One line inside a message. False with a reason when it cannot be used.
bool apply(Message& m, const std::string& line, std::string& why) {
    if (line[0] == '^' || line[0] == '|') {
        std::string text;
        if (!expand(line.substr(1), text, why)) return false;
        if (line[0] == '^') m.body += '\x01';
        m.body += text + '\r';
        return true;
    }
    size_t gap = line.find_first_of(" \t");
    std::string key = line.substr(0, gap);
    std::string value;
    if (!expand(gap == std::string::npos ? "" : trim(line.substr(gap)), value, why)) return false;
    // Quotes keep blanks at the ends of a value ("FILES.LST ").
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (key == "from")
        m.from = value;
    else if (key == "to")
        m.to = value;
    else if (key == "subject")
        m.subject = value;
    else if (key == "date")
        m.date = value;
    else if (key == "cost")
        m.cost = static_cast<uint16_t>(strtoul(value.c_str(), nullptr, 10));
    else if (key == "attr")
        return parse_attribute(value, m.attribute, why);
    else if (key == "orig" || key == "dest") {
        Address& a = key == "orig" ? m.orig : m.dest;
        if (!parse_address(value, a)) {
            why = "bad address " + value;
            return false;
        }
        (key == "orig" ? m.has_orig : m.has_dest) = true;
    } else {
        why = "unknown key " + key;
        return false;
    }
    return true;
}

// A NUL-terminated text in a fixed field; too long a text is an error, so
// that the description never loses bytes silently.
bool put_text(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    if (text.size() >= width) return false;
    std::vector<uint8_t> field(width, 0);
    memcpy(field.data(), text.data(), text.size());
    out.insert(out.end(), field.begin(), field.end());
    return true;
}

void put_word(std::vector<uint8_t>& out, int value) {
    uint8_t b[2];
    put_le16(b, static_cast<uint16_t>(value));
    out.insert(out.end(), b, b + 2);
}

// The 190-byte header field by field, then the text and its NUL.
bool encode(const Message& m, std::vector<uint8_t>& out, std::string& why) {
    if (!m.has_orig || !m.has_dest) {
        why = "orig and dest are required";
        return false;
    }
    if (!put_text(out, m.from, 36) || !put_text(out, m.to, 36) || !put_text(out, m.subject, 72)) {
        why = "from, to or subject longer than its field";
        return false;
    }
    if (m.date.size() != 19) {
        why = "date must be 19 characters";
        return false;
    }
    put_text(out, m.date, 20);
    put_word(out, 0);  // times read
    put_word(out, m.dest.node);
    put_word(out, m.orig.node);
    put_word(out, m.cost);
    put_word(out, m.orig.net);
    put_word(out, m.dest.net);
    put_word(out, m.dest.zone);
    put_word(out, m.orig.zone);
    put_word(out, m.dest.point);
    put_word(out, m.orig.point);
    put_word(out, 0);  // reply to
    put_word(out, m.attribute);
    put_word(out, 0);  // next reply
    out.insert(out.end(), m.body.begin(), m.body.end());
    out.push_back(0);
    return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: mkmsg DESCRIPTION DIRECTORY\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "r");
    if (!in) {
        fprintf(stderr, "mkmsg: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<Message> messages;
    char buffer[1024];
    int number = 0, errors = 0;
    while (fgets(buffer, sizeof buffer, in)) {
        ++number;
        std::string line = buffer;
        line.erase(line.find_last_not_of("\r\n") + 1);
        if (line[0] != '|' && line[0] != '^') line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::string why;
        if (line.rfind("message", 0) == 0 &&
            (line.size() == 7 || line[7] == ' ' || line[7] == '\t')) {
            messages.emplace_back();
            messages.back().file = trim(line.substr(7));
            if (messages.back().file.empty()) why = "message without a file name";
        } else if (messages.empty()) {
            why = "line before the first message";
        } else {
            apply(messages.back(), line, why);
        }
        if (!why.empty()) {
            fprintf(stderr, "%s:%d: %s\n", argv[1], number, why.c_str());
            ++errors;
        }
    }
    fclose(in);
    // Every message is encoded before any is written: a description with a
    // fault leaves the directory as it was.
    std::vector<std::vector<uint8_t>> encoded(messages.size());
    for (size_t i = 0; i < messages.size() && !errors; ++i) {
        std::string why;
        if (!encode(messages[i], encoded[i], why)) {
            fprintf(stderr, "mkmsg: %s: %s\n", messages[i].file.c_str(), why.c_str());
            ++errors;
        }
    }
    if (errors) return 1;
    for (size_t i = 0; i < messages.size(); ++i) {
        std::string path = std::string(argv[2]) + "/" + messages[i].file;
        if (!write_file(path, encoded[i])) {
            fprintf(stderr, "mkmsg: cannot write %s\n", path.c_str());
            ++errors;
        }
    }
    if (!errors) printf("mkmsg: %zu messages written to %s\n", messages.size(), argv[2]);
    return errors ? 1 : 0;
}
