// Readers of the sample's own source texts: the map description and the
// localized strings.
#include "tools/sample/sample.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace
{
// Brush models a sample map may hold besides the world.
constexpr int MAX_SAMPLE_SUBMODELS = 64;

// Throws instead of returning, so a reader stops at its first bad line and callers need no return
// after it. The message has the form file:line: reason, for example "maps/yard.map:12: split needs
// one x value".
[[noreturn]] void Fail(const std::string &fileName, int line, const std::string &what)
{
    throw std::runtime_error(fileName + ":" + std::to_string(line) + ": " + what);
}

// The line without its "//" comment (outside double quotes) and without
// surrounding white space.
std::string CleanLine(const std::string &line)
{
    bool quoted = false;
    size_t end = line.size();
    for (size_t i = 0; i < line.size(); i++)
    {
        // Each double quote flips the state, so a // between quotes stays part of the text. At the
        // last character compare sees a single character, which cannot equal "//", so the test
        // never reads past the end.
        if (line[i] == '"')
            quoted = !quoted;
        else if (!quoted && line.compare(i, 2, "//") == 0)
        {
            end = i;
            break;
        }
    }
    size_t first = 0;
    while (first < end && std::isspace(static_cast<unsigned char>(line[first])))
        first++;
    // Trimming the end also takes the '\r' that a file with CRLF line ends leaves behind after
    // getline.
    while (end > first && std::isspace(static_cast<unsigned char>(line[end - 1])))
        end--;
    return line.substr(first, end - first);
}

// Splits at white space alone; quotes do not group, so a name in a map description cannot hold a
// space.
std::vector<std::string> Words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

float ParseFloat(const std::string &word, const std::string &fileName, int line)
{
    char *end = nullptr;
    // strtof sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    const float value = std::strtof(word.c_str(), &end);
    // *end is nonzero when something follows the number, so "12abc" is refused as a whole and not
    // read as 12. The words "nan" and "inf" do pass here, which is why callers write their range
    // checks so that NaN fails them.
    if (word.empty() || *end || errno)
        Fail(fileName, line, "\"" + word + "\" is not a number");
    return value;
}

int32_t ParseInt(const std::string &word, const std::string &fileName, int line)
{
    char *end = nullptr;
    errno = 0;
    // Base 0 takes the notation from the word itself: 0x10 is 16, 010 is octal 8 and 10 is ten.
    const long long value = std::strtoll(word.c_str(), &end, 0);
    if (word.empty() || *end || errno || value < INT32_MIN || value > UINT32_MAX)
        Fail(fileName, line, "\"" + word + "\" is not a 32-bit integer");
    // The accepted range spans both signed and unsigned 32-bit values, so that flag words with the
    // top bit set can be written plainly. 0x80000000 comes out as -2147483648 and 4294967295 as
    // -1, with the bits kept.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}
}  // namespace

// Reads the description line by line up to "entities", then takes all the remaining text as the
// entity text. Order matters within the first part: a material must be named above the brushes
// that use it. Rules that concern the whole map are checked after the loop.
TestBspMap Sample_ParseMap(const std::string &text, const std::string &fileName)
{
    TestBspMap map;
    map.withVisibility = true;
    // The two reserved primary lights every map carries come first.
    map.lights.push_back({0, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1, ""});
    // The description's own lights are appended behind these two, so its first "light" line gets
    // index 2.
    map.lights.push_back({1, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 1, ""});
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    bool entities = false;
    // The flag is tested before getline; the other way round, the line after "entities" would be
    // read and lost from the entity text.
    while (!entities && std::getline(in, raw))
    {
        line++;
        const std::vector<std::string> words = Words(CleanLine(raw));
        if (words.empty())
            continue;
        const std::string &keyword = words[0];
        if (keyword == "material")
        {
            if (words.size() != 4)
                Fail(fileName, line, "material needs a name, surface flags and contents");
            // Brushes find their material by name, so a second entry of the same name would make
            // that lookup ambiguous.
            for (const TestBspMaterial &known : map.materials)
            {
                if (known.name == words[1])
                    Fail(fileName, line, "material \"" + words[1] + "\" is named twice");
            }
            if (words[1].size() >= 64)
                Fail(fileName, line, "material name \"" + words[1] + "\" is longer than 63 characters");
            map.materials.push_back({words[1], ParseInt(words[2], fileName, line), ParseInt(words[3], fileName, line)});
        }
        else if (keyword == "brush")
        {
            if (words.size() < 8)
                Fail(fileName, line, "brush needs a material and six coordinates");
            TestBspBrush brush{};
            brush.material = -1;
            // The brush stores the material's index in map.materials, not its name; -1 remains
            // when no name matches.
            for (size_t i = 0; i < map.materials.size(); i++)
            {
                if (map.materials[i].name == words[1])
                    brush.material = static_cast<int>(i);
            }
            if (brush.material < 0)
                Fail(fileName, line, "unknown material \"" + words[1] + "\"");
            for (int axis = 0; axis < 3; axis++)
            {
                brush.mins[axis] = ParseFloat(words[2 + axis], fileName, line);
                brush.maxs[axis] = ParseFloat(words[5 + axis], fileName, line);
                // Written as a negated "less than" so that NaN fails too, along with a flat or
                // inverted box.
                if (!(brush.mins[axis] < brush.maxs[axis]))
                    Fail(fileName, line, "a brush's minimum must lie below its maximum on every axis");
            }
            // What follows the box: "model <n>" puts the brush into submodel n
            // (a mover's or a trigger's brush model "*n"); each
            // "cut <a> <b> <c> <d>" keeps only the part of the box where
            // a x + b y + c z <= d (a ramp's slope).
            for (size_t at = 8; at < words.size();)
            {
                // The loop header does not advance: each branch moves past the words it used, 2
                // for a model and 5 for a cut. A keyword with too few words after it falls through
                // to the error below.
                if (words[at] == "model" && at + 1 < words.size())
                {
                    brush.model = ParseInt(words[at + 1], fileName, line);
                    if (brush.model < 1 || brush.model > MAX_SAMPLE_SUBMODELS)
                        Fail(fileName, line,
                             "a brush's model number must lie from 1 to " + std::to_string(MAX_SAMPLE_SUBMODELS));
                    // Keeps the highest number seen; whether every number below it is used can be
                    // told only once all brushes are read.
                    map.submodelCount = std::max(map.submodelCount, brush.model);
                    at += 2;
                }
                else if (words[at] == "cut" && at + 4 < words.size())
                {
                    float plane[4];
                    for (int k = 0; k < 4; k++)
                        plane[k] = ParseFloat(words[at + 1 + k], fileName, line);
                    const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
                    if (!(length > 0.0f))
                        Fail(fileName, line, "a cut's normal must not be 0 0 0");
                    // The distance is divided by the same length as the normal, which leaves the
                    // plane where it was. "cut 0 3 4 20" has length 5 and is stored as normal 0
                    // 0.6 0.8 with distance 4.
                    brush.slanted.push_back(
                        {{plane[0] / length, plane[1] / length, plane[2] / length}, plane[3] / length});
                    at += 5;
                }
                else
                {
                    Fail(fileName, line, "after a brush's box come only \"model <n>\" and \"cut <a> <b> <c> <d>\"");
                }
            }
            map.brushes.push_back(brush);
        }
        else if (keyword == "light")
        {
            // An omni light: light <x> <y> <z> <radius> <definition name>
            if (words.size() != 6)
                Fail(fileName, line, "light needs a position, a radius and a light definition name");
            TestBspLight light{};
            light.type = 3;
            for (int axis = 0; axis < 3; axis++)
                light.origin[axis] = ParseFloat(words[1 + axis], fileName, line);
            light.radius = ParseFloat(words[4], fileName, line);
            if (!(light.radius > 0.0f))
                Fail(fileName, line, "a light's radius must be above 0");
            light.cosWiden = 1.0f;
            light.name = words[5];
            if (light.name.size() >= 64)
                Fail(fileName, line, "light definition name \"" + light.name + "\" is longer than 63 characters");
            map.lights.push_back(light);
        }
        else if (keyword == "split")
        {
            if (words.size() != 2)
                Fail(fileName, line, "split needs one x value");
            map.splitX = ParseFloat(words[1], fileName, line);
        }
        else if (keyword == "entities")
        {
            if (words.size() != 1)
                Fail(fileName, line, "entities stands alone on its line");
            entities = true;
        }
        else
        {
            Fail(fileName, line, "unknown keyword \"" + keyword + "\"");
        }
    }
    // From here on the errors carry the number of the last line read, since they belong to no
    // single line.
    if (map.brushes.empty())
        Fail(fileName, line, "the map has no brushes");
    // Brushes in models 1 and 3 alone make submodelCount 3, and the check stops at model 2.
    for (int model = 1; model <= map.submodelCount; model++)
    {
        if (std::none_of(map.brushes.begin(), map.brushes.end(),
                         [&](const TestBspBrush &b) { return b.model == model; }))
            Fail(fileName, line,
                 "model " + std::to_string(model) + " has no brush (models are numbered from 1 without gaps)");
    }
    if (!entities)
        Fail(fileName, line, "the map has no \"entities\" section");
    // The stream stands just behind the "entities" line, so the rest is copied unchanged, with its
    // line breaks and // comments. With nothing left the text is empty and the worldspawn check
    // refuses it.
    std::ostringstream rest;
    rest << in.rdbuf();
    map.entities = rest.str();
    if (map.entities.find("\"worldspawn\"") == std::string::npos)
        Fail(fileName, line, "the entity text has no worldspawn");
    return map;
}

// A small state machine: REFERENCE sets the current name, and a LANG_ENGLISH line below it yields
// one string. In "localizedstrings/game-extra.str", REFERENCE HELLO gives the key GAME_HELLO.
std::vector<SampleString> Sample_ParseStrings(const std::string &text, const std::string &fileName)
{
    // The keys begin with the file's name up to its first '-', upper-cased.
    std::string prefix = fileName.substr(fileName.find_last_of('/') + 1);
    prefix = prefix.substr(0, prefix.find('.'));
    prefix = prefix.substr(0, prefix.find('-'));
    for (char &c : prefix)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    auto quoted = [&](const std::string &value, int line) {
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            Fail(fileName, line, "the text must stand in double quotes");
        std::string out;
        for (size_t i = 1; i + 1 < value.size(); i++)
        {
            // Turns the two characters \n into a line break and skips the second one; other
            // backslashes stay in the text as written.
            if (value[i] == '\\' && i + 2 < value.size() && value[i + 1] == 'n')
            {
                out += '\n';
                i++;
            }
            else
                out += value[i];
        }
        return out;
    };

    std::vector<SampleString> strings;
    std::istringstream in(text);
    std::string raw;
    std::string reference;
    int line = 0;
    bool ended = false;
    while (std::getline(in, raw))
    {
        line++;
        const std::string clean = CleanLine(raw);
        if (clean.empty())
            continue;
        // Tested after the empty-line check, so blank lines and comments may still follow
        // ENDMARKER.
        if (ended)
            Fail(fileName, line, "text after ENDMARKER");
        // Without a space or tab the result is npos: substr then takes the whole line as the
        // keyword, and the value is empty.
        const size_t space = clean.find_first_of(" \t");
        const std::string keyword = clean.substr(0, space);
        std::string value = space == std::string::npos ? "" : CleanLine(clean.substr(space));
        if (keyword == "VERSION")
        {
            if (value != "1" && value != "\"1\"")
                Fail(fileName, line, "the version must be 1");
        }
        else if (keyword == "CONFIG" || keyword == "FILENOTES" || keyword == "NOTES" || keyword == "FLAGS")
        {}
        else if (keyword == "REFERENCE")
        {
            // The quotes around a reference are optional, unlike those around a translation. An
            // empty pair leaves no name and is refused next.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (value.empty())
                Fail(fileName, line, "REFERENCE needs a name");
            reference = value;
        }
        else if (keyword.rfind("LANG_", 0) == 0)
        {
            if (reference.empty())
                Fail(fileName, line, "a translation before any REFERENCE");
            // Other languages' lines need a REFERENCE as well, but their text is dropped without a
            // check of its quotes.
            if (keyword == "LANG_ENGLISH")
                strings.push_back({prefix + "_" + reference, quoted(value, line)});
        }
        else if (keyword == "ENDMARKER")
        {
            ended = true;
        }
        else
        {
            Fail(fileName, line, "unknown keyword \"" + keyword + "\"");
        }
    }
    // The marker is required, so a file cut off before its end is refused instead of yielding only
    // part of its strings.
    if (!ended)
        Fail(fileName, line, "no ENDMARKER at the end");
    return strings;
}
