#ifndef TOOLS_SWEEP_MODEL_LABELS_H
#define TOOLS_SWEEP_MODEL_LABELS_H

// The texts a run's element type and distribution are stored as, from the
// catalogue: how tables, plots and messages name them, and the order they
// are shown in.

#include <cstddef>
#include <string>
#include <vector>

namespace sweep {

// The run key's distribution of a run over the file named `name`: the form
// of the run record's distribution, with the file name.
std::string file_distribution(const std::string& name);
// The file name of such a distribution; empty for a distribution letter.
std::string data_file_of(const std::string& distribution);
// What tables and plots call a stored distribution: the record name of a
// letter ("missing-merge(log)"), the file name of a data file's runs, else
// the text itself.
std::string distribution_title(const std::string& distribution);
// A distribution letter as the records name it, with the letter: "uniform
// (u)"; a data file's distribution by the file's name.
std::string distribution_label(const std::string& letter);

// The name of the element type of letter `t` ("int" for 'i'), as the store
// and the records name it; the element's bytes.
const char* element_type_name(char t);
std::size_t type_bytes(char t);

// The distribution letters in their usual order ("uimMdDeErRk").
const std::string& all_distributions();

// The element types' record names, and the distribution letters each as a
// string, in their usual order: the order of tables and plots.
const std::vector<std::string>& type_order();
const std::vector<std::string>& distribution_order();

}  // namespace sweep

#endif
