#ifndef TOOLS_SWEEP_MODEL_SHELL_WORDS_H
#define TOOLS_SWEEP_MODEL_SHELL_WORDS_H

// Command lines as a POSIX shell reads them: the stored command of a sweep,
// the lines of `sweep plan`, the scripts of `sweep submit`.

#include <string>
#include <vector>

namespace sweep {

// Quotes a word for a POSIX shell where it needs it; joins words with spaces.
std::string shell_quote(const std::string& word);
std::string shell_join(const std::vector<std::string>& words);

}  // namespace sweep

#endif
