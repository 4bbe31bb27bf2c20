#ifndef TOOLS_SWEEP_REPORT_TABLES_H
#define TOOLS_SWEEP_REPORT_TABLES_H

// The tables of a report, rendered from its model as markdown and as HTML:
// the answer (fastest and runner-up per configuration), the times of each
// machine, mode, type, distribution and cache mode, the machines, the
// sweeps and the failed and unsettled runs. Every stored text is escaped for
// the form it is written in.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/sweep/report/figures.h"
#include "tools/sweep/analysis/report_model.h"

namespace sweep {

// A table as rows of cells.
struct text_table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> code;   // columns shown as code
    std::vector<bool> right;  // columns aligned right
    // What the page's filters know of each row, where they apply: its element
    // type and its class of program ("single-thread" or "parallel"); empty,
    // or shorter than the rows, for none.
    std::vector<std::string> row_type, row_class;
};

// The class of program a page's filter chooses: "parallel" or "single-thread".
const char* program_class(bool parallel);

// Text for an HTML page: &, <, >, " and ' as character references.
std::string escape_html(const std::string& s);

// Stored text for markdown: '&', '<' and '>' as character references, so
// that no text becomes HTML where markdown is shown, and line breaks as
// spaces.
std::string markdown_text(const std::string& s);

// A markdown table of such text; a pipe in a cell is escaped. A code
// column's text stands in a code span, as it is, unless it holds a backtick.
std::string markdown_table(const text_table& t);
// The page's boxed form of a table, scrolling sideways when wide.
std::string html_table(const text_table& t, const std::string& css_class);

text_table machine_table(const report_model& m);
text_table sweep_table(const report_model& m);
// Every failed run and every run that did not settle, with why.
text_table problem_table(const report_model& m);

// The answer: per configuration the fastest program and the runner-up with
// the verdict of sweep compare, the single-thread programs and the parallel
// ones in tables of their own; as markdown and as HTML.
std::string answer_markdown(const report_model& m);
std::string answer_html(const report_model& m);

// The model's tables of times, with ratios to `baseline` where it was
// measured in a table: as markdown, and as the HTML of the page's section
// of tables.
std::string tables_markdown(const report_model& m, const std::optional<std::string>& baseline);
std::string tables_html(const report_model& m, const std::optional<std::string>& baseline);

// The tables of times of `runs` alone, as markdown: one per machine, mode,
// type, distribution and cache mode (named in the heading when it is not the
// default, flushed), programs as rows, sizes as columns, each cell the
// median of the successful runs' median times ("failed" when every run
// failed), with the ratio to the baseline program's time at the same size
// when one is named and measured. A cell is marked † where a run did not
// settle and ‡ where its 95 % interval is wide (see cell_marks), with a
// legend under each table that has a mark. `samples` are the stored samples
// of the runs' medians by run id; a run without them counts by its median
// alone.
void write_markdown(std::ostream& out, const std::vector<stored_run>& runs, const std::optional<std::string>& baseline,
                    const std::map<std::int64_t, std::vector<double>>& samples = {});

}  // namespace sweep

#endif
