/*
 * Translates between the stored texts of element types and distributions and the names shown to
 * people. A distribution is either a catalogue letter or "file:" followed by a file name, and
 * data_file_of is the test that the title and label functions use to tell the two apart. The
 * ordered lists are built from the catalogue on first use and kept, so the references returned
 * stay valid.
 */
#include "tools/sweep/model/labels.h"

#include "catalogue.h"

namespace sweep {

std::string file_distribution(const std::string& name) { return "file:" + name; }

std::string data_file_of(const std::string& distribution)
{
    // rfind from position 0 tests the prefix only: "file:a.bin" gives "a.bin", and "u" gives an
    // empty string.
    return distribution.rfind("file:", 0) == 0 ? distribution.substr(5) : std::string();
}

std::string distribution_title(const std::string& distribution)
{
    const std::string file = data_file_of(distribution);
    if (!file.empty())
        return file;
    // Only a single character can be a letter; longer texts, and letters without a name, come back
    // unchanged.
    const char* name = distribution.size() == 1 ? catalogue::distribution_name(distribution[0]) : nullptr;
    return name ? name : distribution;
}

std::string distribution_label(const std::string& letter)
{
    if (!data_file_of(letter).empty())
        return distribution_title(letter);
    const char* name = letter.size() == 1 ? catalogue::distribution_name(letter[0]) : nullptr;
    return name ? std::string(name) + " (" + letter + ")" : letter;
}

// `t` must be a letter that the catalogue holds, since the result of the lookup is dereferenced at
// once; the same goes for type_bytes.
const char* element_type_name(char t) { return catalogue::find_element_type(t)->name; }

std::size_t type_bytes(char t) { return catalogue::find_element_type(t)->bytes; }

const std::string& all_distributions()
{
    static const std::string letters = catalogue::distribution_letters();
    return letters;
}

const std::vector<std::string>& type_order()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const catalogue::element_type& e : catalogue::element_types)
            v.push_back(e.name);
        return v;
    }();
    return names;
}

const std::vector<std::string>& distribution_order()
{
    static const std::vector<std::string> letters = [] {
        std::vector<std::string> v;
        for (char d : all_distributions())
            v.emplace_back(1, d);
        return v;
    }();
    return letters;
}

}  // namespace sweep
