#include "support/ultrastar_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <system_error>

// Written from the UltraStar file format's public description, major version 1 (its version
// 1.1.0 reads as 1.0.0 does), and, where that leaves a rule open, the published draft of its next
// version. "Grammar" below is the format's ABNF; "SHOULD" marks a rule the format asks of
// writers but a lenient reader may overlook: this reader checks a writer, so it refuses those too.

namespace meldrix::testing {
namespace {

constexpr std::size_t MAX_HEADER_BYTES = 2048;  // the format's recommended limit
constexpr std::size_t MAX_DIGITS = 18;          // any two such numbers add up within 64 bits
constexpr int LOWEST_PITCH = -60;               // MIDI note 0
constexpr int HIGHEST_PITCH = 67;               // MIDI note 127

std::string failure(std::size_t line, const std::string& why) { return "line " + std::to_string(line) + ": " + why; }

std::string codePointName(std::uint32_t codePoint) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string name = "U+";
    const int width = codePoint > 0xFFFF ? 6 : 4;
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) name += DIGITS[(codePoint >> shift) & 0xF];
    return name;
}

// The length of the UTF-8 character at `at` in its strict form, and its code point; 0 when the
// bytes there are none (overlong form, surrogate, past U+10FFFF, cut short).
std::size_t decode(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (length > text.size() - at) return 0;
    for (std::size_t next = 1; next < length; ++next) {
        const auto byte = static_cast<unsigned char>(text[at + next]);
        if ((byte & 0xC0u) != 0x80u) return 0;
        value = (value << 6) | (byte & 0x3Fu);
    }
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
    codePoint = value;
    return length;
}

// The grammar's WSP: any character with Unicode's White_Space property (CR and LF end lines).
bool isWhitespace(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Beyond the grammar, which lets header values hold any character but CR and LF and note texts
// any from U+0020 on: a control character there is a writer's fault that games show as garbage.
bool isControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A run of 1*DIGIT from `pos`, as a number; why not, when it is none or too long.
std::optional<std::string> readDigits(std::string_view line, std::size_t& pos, const std::string& what, std::int64_t& number) {
    const std::size_t first = pos;
    while (pos < line.size() && isDigit(line[pos])) ++pos;
    if (pos == first) return what + " is not a whole number";
    if (pos - first > MAX_DIGITS) return what + " has more than " + std::to_string(MAX_DIGITS) + " digits";
    if (std::from_chars(line.data() + first, line.data() + pos, number).ec != std::errc()) return what + " is out of range";
    return std::nullopt;
}

// The grammar's single WSP between a note's fields: exactly one character, and (SHOULD) a space.
std::optional<std::string> readSeparator(std::string_view line, std::size_t& pos, const std::string& before) {
    if (pos >= line.size()) return "the line ends before the " + before;
    std::uint32_t c = 0;
    const std::size_t length = decode(line, pos, c);
    if (!isWhitespace(c)) return "no space before the " + before;
    if (c != ' ') return "whitespace other than a space (" + codePointName(c) + ") before the " + before;
    pos += length;
    if (pos < line.size()) {
        decode(line, pos, c);
        if (isWhitespace(c)) return "more than one whitespace character before the " + before + " (the grammar has one)";
    }
    return std::nullopt;
}

// A field of digits that must end the line or be followed by whitespace.
std::optional<std::string> readField(std::string_view line, std::size_t& pos, const std::string& what, std::int64_t& number) {
    if (auto why = readDigits(line, pos, what, number)) return why;
    if (pos == line.size()) return std::nullopt;
    std::uint32_t c = 0;
    decode(line, pos, c);
    if (!isWhitespace(c)) return what + " is not a whole number";
    return std::nullopt;
}

// The text between leading and trailing whitespace, which the format ignores around header keys
// and values; why the text breaks this reader's rules, if it does.
std::optional<std::string> trim(std::string_view text, std::string& inner) {
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t c = 0;
        const std::size_t length = decode(text, at, c);
        if (!isWhitespace(c)) {
            if (first == text.size()) first = at;
            end = at + length;
        }
        at += length;
    }
    if (first == text.size()) first = end = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t c = 0;
        const std::size_t length = decode(text, at, c);
        const bool edge = at < first || at >= end;
        // SHOULD: "implementations SHOULD use ASCII spaces (%x20) as whitespace".
        if (edge && c != ' ') return "whitespace other than a space (" + codePointName(c) + ") around a header's key or value";
        if (!edge && isControl(c)) return "a control character (" + codePointName(c) + ") in a header";
        at += length;
    }
    inner = std::string(text.substr(first, end - first));
    return std::nullopt;
}

std::string upperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The grammar's 1*DIGIT [ (period / comma) 1*DIGIT ]. Stricter: no comma. Version 1 allows it
// for the period, the next version's draft drops it, and a period reads alike in every version
// and every game.
std::optional<std::string> readDecimal(std::string_view value, const std::string& what, double& number) {
    if (value.find(',') != std::string_view::npos) return what + " has a decimal comma (this reader asks for a period)";
    std::size_t at = 0;
    while (at < value.size() && isDigit(value[at])) ++at;
    const bool whole = at > 0;
    if (whole && at < value.size() && value[at] == '.') {
        const std::size_t fraction = ++at;
        while (at < value.size() && isDigit(value[at])) ++at;
        if (at == fraction) return what + " is not a decimal number";
    }
    if (!whole || at != value.size()) return what + " is not a decimal number";
    // strtod in the "C" locale, which the tests never change (libc++ 14 has no from_chars for a
    // double): the digits were checked above.
    const std::string digits(value);
    errno = 0;
    number = std::strtod(digits.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(number)) return what + " is out of range";
    return std::nullopt;
}

bool isAllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!isDigit(c)) return false;
    }
    return true;
}

// The #VERSION grammar: "1" period 1*DIGIT period 1*DIGIT.
bool isVersion1(std::string_view value) {
    if (value.size() < 2 || value.substr(0, 2) != "1.") return false;
    const std::string_view rest = value.substr(2);
    const std::size_t period = rest.find('.');
    return period != std::string_view::npos && isAllDigits(rest.substr(0, period)) && isAllDigits(rest.substr(period + 1));
}

// File references are relative to the song's text file, and (SHOULD NOT) never absolute.
// Stricter: no ".." step either, which would leave the song's folder.
std::optional<std::string> checkFileReference(const std::string& key, std::string_view value) {
    const bool drive = value.size() >= 2 && value[1] == ':' && ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
    if (value.front() == '/' || value.front() == '\\' || drive) return "#" + key + " is an absolute path";
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t end = value.find_first_of("/\\", start);
        const std::string_view step = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (step == "..") return "#" + key + " steps out of the song's folder (\"..\")";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

struct HeaderLine {
    std::string key;
    std::string value;
    std::size_t line = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::variant<UltraStarSong, std::string> read() {
        if (auto why = checkEncoding()) return *why;
        splitLines();
        std::size_t next = 0;
        if (auto why = readHeader(next)) return *why;
        if (auto why = checkHeaders()) return *why;
        if (auto why = readBody(next)) return *why;
        return std::move(song_);
    }

private:
    std::optional<std::string> checkEncoding() const {
        // "Implementations MUST NOT add a byte order mark"; readers MAY skip one, this one
        // refuses it since it checks a writer.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") return failure(1, "a byte order mark (writers must not add one)");
        std::size_t line = 1;
        for (std::size_t at = 0; at < text_.size();) {
            std::uint32_t c = 0;
            const std::size_t length = decode(text_, at, c);
            if (length == 0) return failure(line, "not UTF-8 (byte " + std::to_string(at) + ")");
            // CR, LF and CRLF all end a line; SHOULD: "a single Line Feed".
            if (c == '\r') return failure(line, "a carriage return (lines end in a line feed alone)");
            if (c == '\n') ++line;
            at += length;
        }
        return std::nullopt;
    }

    // The end of the text ends the last line too ("MUST accept the end of input").
    void splitLines() {
        std::size_t start = 0;
        while (start < text_.size()) {
            const std::size_t end = text_.find('\n', start);
            if (end == std::string_view::npos) {
                lines_.push_back(text_.substr(start));
                break;
            }
            lines_.push_back(text_.substr(start, end - start));
            start = end + 1;
        }
    }

    enum class Blank { No, Spaces, OtherWhitespace };

    // A line of whitespace alone is empty and ignored; SHOULD: that whitespace is spaces.
    static Blank blankness(std::string_view line) {
        Blank blank = Blank::Spaces;
        for (std::size_t at = 0; at < line.size();) {
            std::uint32_t c = 0;
            const std::size_t length = decode(line, at, c);
            if (!isWhitespace(c)) return Blank::No;
            if (c != ' ') blank = Blank::OtherWhitespace;
            at += length;
        }
        return blank;
    }

    // Moves `next` to the first line from it that is not blank (spaces alone, which may stand
    // anywhere), or to the end; a line of other whitespace is refused.
    std::optional<std::string> skipBlankLines(std::size_t& next) const {
        for (; next < lines_.size(); ++next) {
            const Blank blank = blankness(lines_[next]);
            if (blank == Blank::OtherWhitespace) return failure(next + 1, "a line of whitespace other than spaces");
            if (blank == Blank::No) break;
        }
        return std::nullopt;
    }

    std::optional<std::string> readHeader(std::size_t& next) {
        for (;; ++next) {
            if (auto why = skipBlankLines(next)) return why;
            if (next == lines_.size()) break;
            const std::string_view line = lines_[next];
            const std::size_t number = next + 1;
            if (line.front() != '#') return std::nullopt;
            // hash *WSP header-key *WSP colon *WSP header-value *WSP end-of-line; the key holds no
            // colon, so the first colon ends it.
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) return failure(number, "a header line without a colon");
            HeaderLine header;
            header.line = number;
            if (auto why = trim(line.substr(1, colon - 1), header.key)) return failure(number, *why);
            if (auto why = trim(line.substr(colon + 1), header.value)) return failure(number, *why);
            if (header.key.empty()) return failure(number, "a header with an empty key");
            if (header.key.size() > MAX_HEADER_BYTES || header.value.size() > MAX_HEADER_BYTES) {
                return failure(number, "a header key or value longer than " + std::to_string(MAX_HEADER_BYTES) + " bytes");
            }
            header.key = upperCased(header.key);
            // Stricter: each key once. Single-valued headers "can only be specified once" (the
            // draft), and version 1 says nothing of repeating the others.
            for (const HeaderLine& earlier : headers_) {
                if (earlier.key == header.key) return failure(number, "#" + header.key + " again (first on line " + std::to_string(earlier.line) + ")");
            }
            song_.headers.emplace_back(header.key, header.value);
            headers_.push_back(std::move(header));
        }
        return std::nullopt;
    }

    // A header with a value ("an empty value is equivalent to the header being absent").
    const HeaderLine* find(std::string_view key) const {
        for (const HeaderLine& header : headers_) {
            if (header.key == key && !header.value.empty()) return &header;
        }
        return nullptr;
    }

    std::optional<std::string> checkHeaders() {
        // Required in version 1: VERSION, BPM, MP3, TITLE, ARTIST.
        for (const char* key : {"VERSION", "TITLE", "ARTIST", "BPM", "MP3", "AUDIO"}) {
            if (find(key) == nullptr) return failure(0, std::string("#") + key + " is missing or empty");
        }
        const HeaderLine& version = *find("VERSION");
        if (!isVersion1(version.value)) return failure(version.line, "#VERSION is not of the form 1.x.y");
        // Stricter: the version this reader reads, which the program writes.
        if (version.value != "1.1.0") return failure(version.line, "#VERSION is not 1.1.0");
        // SHOULD: "The #VERSION header SHOULD be the first header in a file."
        if (headers_.front().key != "VERSION") return failure(version.line, "#VERSION is not the first header");

        const HeaderLine& bpm = *find("BPM");
        if (auto why = readDecimal(bpm.value, "#BPM", song_.bpm)) return failure(bpm.line, *why);
        // Beyond the grammar: no beat lasts forever.
        if (!(song_.bpm > 0)) return failure(bpm.line, "#BPM is 0");
        if (const HeaderLine* gap = find("GAP")) {
            if (auto why = readDecimal(gap->value, "#GAP", song_.gapMs)) return failure(gap->line, *why);
        }

        // #MP3 is required through version 1 and #AUDIO, since 1.1.0, replaces it: games read
        // #AUDIO first. Stricter: #AUDIO is required (as the draft has it since 1.1.0) and names
        // the same file, so that games of either kind play the same audio.
        const HeaderLine& mp3 = *find("MP3");
        const HeaderLine& audio = *find("AUDIO");
        if (mp3.value != audio.value) return failure(mp3.line, "#MP3 and #AUDIO name different files");
        for (const char* key : {"MP3", "AUDIO", "VOCALS", "INSTRUMENTAL", "VIDEO", "COVER", "BACKGROUND"}) {
            if (const HeaderLine* reference = find(key)) {
                if (auto why = checkFileReference(key, reference->value)) return failure(reference->line, *why);
            }
        }
        return checkOtherSyntax();
    }

    // The syntax version 1 gives the optional headers that have one.
    std::optional<std::string> checkOtherSyntax() const {
        for (const char* key : {"START", "END", "PREVIEWSTART"}) {
            double ignored = 0;
            if (const HeaderLine* header = find(key)) {
                if (auto why = readDecimal(header->value, std::string("#") + key, ignored)) return failure(header->line, *why);
            }
        }
        if (const HeaderLine* header = find("VIDEOGAP")) {
            double ignored = 0;
            const std::string_view value = header->value;
            const std::string_view unsigned_ = value.front() == '-' ? value.substr(1) : value;
            if (auto why = readDecimal(unsigned_, "#VIDEOGAP", ignored)) return failure(header->line, *why);
        }
        for (const char* key : {"MEDLEYSTARTBEAT", "MEDLEYENDBEAT"}) {
            if (const HeaderLine* header = find(key); header != nullptr && !isAllDigits(header->value)) {
                return failure(header->line, std::string("#") + key + " is not a whole number");
            }
        }
        if (const HeaderLine* year = find("YEAR"); year != nullptr && !(year->value.size() == 4 && isAllDigits(year->value))) {
            return failure(year->line, "#YEAR is not four digits");
        }
        return std::nullopt;
    }

    std::optional<std::string> readBody(std::size_t next) {
        bool ended = false;
        for (;; ++next) {
            if (auto why = skipBlankLines(next)) return why;
            if (next == lines_.size()) break;
            const std::string_view line = lines_[next];
            const std::size_t number = next + 1;
            // "Everything after a trailing E MUST be ignored"; stricter: there is nothing there.
            if (ended) return failure(number, "a line after E");
            std::optional<std::string> why;
            const char first = line.front();
            if (line == "E") {
                ended = true;
                why = endSong();
            } else if (first == 'E') {
                why = "E followed by more on its line";  // the grammar: %x45 end-of-line
            } else if (first == '#') {
                why = "a header line after the body began";
            } else if (first == '-') {
                why = readPhraseEnd(line);
            } else if (first == 'P' && line.size() > 1 && isDigit(line[1])) {
                // Beyond the format: the program writes songs of one voice.
                why = "a voice change (this reader reads songs of one voice)";
            } else if (first == ':' || first == '*' || first == 'F' || first == 'R' || first == 'G') {
                why = readNote(line);
            } else if (first > ' ' && first < 0x7F) {
                // The grammar lets any visible ASCII character but '#' be a note type and lets
                // readers take unknown ones for freestyle; stricter: only the five the format
                // defines.
                why = std::string("an unknown note type '") + first + "'";
            } else {
                why = "not a header, note, phrase end or E";
            }
            if (why) return failure(number, *why);
        }
        // SHOULD: "A file SHOULD end with an E on a single line."
        if (!ended) return failure(lines_.size(), "no E line ending the song");
        return std::nullopt;
    }

    std::optional<std::string> endSong() const {
        // Beyond the grammar, which lets a body be empty: a song has something to sing.
        if (song_.notes.empty()) return "E before any note";
        if (lastWasPhraseEnd_) return "a phrase end after the last note";
        return std::nullopt;
    }

    // note = note-type WSP start-beat WSP duration WSP pitch WSP note-text end-of-line
    std::optional<std::string> readNote(std::string_view line) {
        UltraStarNote note;
        note.type = line.front();
        std::size_t pos = 1;
        std::int64_t pitch = 0;
        if (auto why = readSeparator(line, pos, "start beat")) return why;
        if (auto why = readField(line, pos, "the start beat", note.start)) return why;
        if (auto why = readSeparator(line, pos, "length")) return why;
        if (auto why = readField(line, pos, "the length", note.length)) return why;
        if (auto why = readSeparator(line, pos, "pitch")) return why;
        const bool below = pos < line.size() && line[pos] == '-';
        if (below) ++pos;
        if (auto why = readField(line, pos, "the pitch", pitch)) return why;
        if (below) pitch = -pitch;
        // note-text = 1*( %x20-10FFFF ): after its one separator the text has a character at
        // least (a space will do), and may begin or end with spaces.
        if (pos >= line.size()) return "no text after the pitch";
        std::uint32_t c = 0;
        const std::size_t separator = decode(line, pos, c);
        if (c != ' ') return "whitespace other than a space (" + codePointName(c) + ") before the text";
        pos += separator;
        if (pos >= line.size()) return "no text after the pitch";
        for (std::size_t at = pos; at < line.size();) {
            const std::size_t length = decode(line, at, c);
            if (isControl(c)) return "a control character (" + codePointName(c) + ") in a note's text";
            at += length;
        }
        note.text = std::string(line.substr(pos));

        // Beyond the grammar, which allows a length of 0: a note lasts a beat at least.
        if (note.length == 0) return std::string("a note of length 0");
        // Beyond the grammar: a pitch that MIDI has, as the program writes them from MIDI notes.
        if (pitch < LOWEST_PITCH || pitch > HIGHEST_PITCH) return "pitch " + std::to_string(pitch) + " is outside MIDI's notes";
        note.pitch = static_cast<int>(pitch);
        // SHOULD: notes in ascending order of their start beats, none starting inside another.
        if (!song_.notes.empty()) {
            const UltraStarNote& previous = song_.notes.back();
            if (note.start < previous.start) return "a note before the note above it";
            if (note.start < previous.start + previous.length) return "a note starting inside the note above it";
        }
        // SHOULD NOT: a phrase end "between the start beat (inclusive) of a note and its end",
        // so the note after a phrase end starts after it.
        if (lastWasPhraseEnd_ && note.start <= song_.phraseEnds.back()) {
            return "a note starting at or before the phrase end above it (beat " + std::to_string(song_.phraseEnds.back()) + ")";
        }
        song_.body.push_back({UltraStarBodyLine::Kind::Note, song_.notes.size()});
        song_.notes.push_back(std::move(note));
        lastWasPhraseEnd_ = false;
        return std::nullopt;
    }

    // end-of-phrase = %x2D WSP start-beat *WSP end-of-line: one number in version 1 (the second
    // belonged to the unversioned format's relative mode, gone since 1.0.0).
    std::optional<std::string> readPhraseEnd(std::string_view line) {
        std::size_t pos = 1;
        std::int64_t beat = 0;
        if (auto why = readSeparator(line, pos, "phrase end's beat")) return why;
        if (auto why = readDigits(line, pos, "the phrase end's beat", beat)) return why;
        for (std::size_t at = pos; at < line.size();) {
            std::uint32_t c = 0;
            const std::size_t length = decode(line, at, c);
            if (isDigit(line[at])) return std::string("a second number on a phrase end (relative mode, not in version 1)");
            if (!isWhitespace(c)) return std::string("more than a beat on a phrase end's line");
            if (c != ' ') return "whitespace other than a space (" + codePointName(c) + ") after a phrase end";
            at += length;
        }
        // SHOULD NOT: "before the start time of the first note"; MUST NOT: "immediately follow
        // another end-of-phrase marker"; SHOULD NOT: inside a note (and, being in ascending
        // order, not before the note above it starts).
        if (song_.notes.empty()) return std::string("a phrase end before the first note");
        if (lastWasPhraseEnd_) return std::string("a phrase end right after another");
        const UltraStarNote& previous = song_.notes.back();
        if (beat < previous.start + previous.length) {
            return "a phrase end at beat " + std::to_string(beat) + ", before the note above it ends (beat " + std::to_string(previous.start + previous.length) + ")";
        }
        song_.body.push_back({UltraStarBodyLine::Kind::PhraseEnd, song_.phraseEnds.size()});
        song_.phraseEnds.push_back(beat);
        lastWasPhraseEnd_ = true;
        return std::nullopt;
    }

    std::string_view text_;
    std::vector<std::string_view> lines_;
    std::vector<HeaderLine> headers_;
    UltraStarSong song_;
    bool lastWasPhraseEnd_ = false;
};

}  // namespace

std::optional<std::string> UltraStarSong::header(std::string_view key) const {
    const std::string wanted = upperCased(std::string(key));
    for (const auto& [name, value] : headers) {
        if (name == wanted && !value.empty()) return value;
    }
    return std::nullopt;
}

double UltraStarSong::secondsAt(double beat) const { return gapMs / 1000.0 + beat * 60.0 / (4.0 * bpm); }

int UltraStarSong::midiNoteOf(int pitch) { return 60 + pitch; }

std::variant<UltraStarSong, std::string> readUltraStar(std::string_view text) { return Reader(text).read(); }

}  // namespace meldrix::testing
