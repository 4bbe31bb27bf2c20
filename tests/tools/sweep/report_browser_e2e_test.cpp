// The report page in a real browser: headless Chromium, driven through its
// debugging protocol on a pipe, loads index.html, and the test checks the
// rendered DOM (every plot drawn, every table there), takes a screenshot,
// and records every request the page makes: none may leave the file.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/run_program.h"
#include "report_fixture.h"
#include "tools/sweep/report/export.h"
#include "tools/sweep/report/report.h"
#include "velmo/spawn.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::scoped_temp_dir;

const char* const browser_path = "/usr/bin/chromium";

std::string base64_decode(const std::string& in)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : in) {
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos)
            continue;  // padding
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// A headless browser on the far end of two pipes: it reads commands on its
// descriptor 3 and writes answers and events on its descriptor 4, each
// message a JSON text ended by a zero byte. Every wait is bounded by one
// deadline; the destructor ends the browser's process group.
class browser {
public:
    explicit browser(const std::string& profile_dir)
    {
        std::vector<std::string> args = {browser_path,
                                         "--headless",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + profile_dir,
                                         // Nothing reaches the network, even from a faulty page.
                                         "--host-resolver-rules=MAP * ~NOTFOUND",
                                         "--remote-debugging-pipe",
                                         "--window-size=1280,900",
                                         "--hide-scrollbars",
                                         "about:blank"};
        if (geteuid() == 0)
            args.push_back("--no-sandbox");  // the sandbox refuses to run as root
        signal(SIGPIPE, SIG_IGN);            // a browser that died is an error, not the end of the test
        // It reads its commands on descriptor 3 and writes its answers on 4.
        const std::string log = profile_dir + "/browser.log";
        velmo::spawn_options o;
        o.argv = args;
        o.streams = {{0, velmo::child_stream::to_descriptor(0)},
                     {1, velmo::child_stream::to_file(log)},
                     {2, velmo::child_stream::to_file(log, true)},
                     {3, velmo::child_stream::from_parent()},
                     {4, velmo::child_stream::to_parent()}};
        o.own_process_group = true;
        o.close_other_descriptors = true;
        child = std::make_unique<velmo::child_process>(o);
        out = child->pipe_fd(3);
        in = child->pipe_fd(4);
    }
    // The child's end kills the browser's whole group and closes the pipes.
    ~browser() = default;

    // Sends a command and returns its result; events that arrive meanwhile are kept.
    json call(const std::string& method, const json& params = json::object(), const std::string& session = "")
    {
        const int id = next_id++;
        json message = {{"id", id}, {"method", method}, {"params", params}};
        if (!session.empty())
            message["sessionId"] = session;
        const std::string text = message.dump() + '\0';
        if (write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write to the browser");
        for (;;) {
            json m = next_message();
            if (m.value("id", -1) == id) {
                if (m.contains("error"))
                    throw std::runtime_error(method + ": " + m["error"].dump());
                return m["result"];
            }
            events.push_back(std::move(m));
        }
    }

    // Waits for an event of the session, among the events from index `from` on.
    json wait_for(const std::string& method, const std::string& session, std::size_t from = 0)
    {
        for (std::size_t seen = from;; ++seen) {
            while (seen >= events.size())
                events.push_back(next_message());
            if (events[seen].value("method", "") == method && events[seen].value("sessionId", "") == session)
                return events[seen];
        }
    }

    std::vector<json> events;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

private:
    json next_message()
    {
        for (;;) {
            const std::size_t end = buffer.find('\0');
            if (end != std::string::npos) {
                json m = json::parse(buffer.substr(0, end));
                buffer.erase(0, end + 1);
                return m;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p = {in, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("the browser did not answer in time");
            char chunk[65536];
            const ssize_t n = read(in, chunk, sizeof chunk);
            if (n <= 0)
                throw std::runtime_error("the browser closed its pipe");
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    std::unique_ptr<velmo::child_process> child;
    int out = -1, in = -1;  // the pipes to its descriptor 3 and from its 4
    int next_id = 1;
    std::string buffer;
};

// What the page shows once loaded, gathered in the page itself.
const char* const page_facts = R"js(JSON.stringify({
  figures: [...document.querySelectorAll('figure.plot')].map(f => {
    const svg = f.querySelector('svg');
    const box = svg ? svg.getBoundingClientRect() : {width: 0, height: 0};
    return {id: f.id, width: box.width, height: box.height, paths: svg ? svg.querySelectorAll('path').length : 0};
  }),
  tables: document.querySelectorAll('#tables table').length,
  machine: document.querySelectorAll('table.machine tbody tr').length,
  problems: document.querySelectorAll('table.problems tbody tr').length,
  warnings: document.querySelectorAll('.warnings li').length,
  // The answer's first table begins within a laptop's first screen.
  answer_top: document.querySelector('#answer table').getBoundingClientRect().top,
  screen_height: window.innerHeight,
  shown_rows: [...document.querySelectorAll('tr')].filter(r => r.offsetParent !== null).length,
  filters_shown: !document.getElementById('filters').hidden,
  resources: performance.getEntriesByType('resource').map(e => e.name),
}))js";

// The URL of every request of the session that the browser's network layer
// announced, from event `from` on, in order.
std::vector<std::string> requests_seen(const browser& b, const std::string& session, std::size_t from)
{
    std::vector<std::string> urls;
    for (std::size_t i = from; i < b.events.size(); ++i) {
        const json& e = b.events[i];
        if (e.value("method", "") == "Network.requestWillBeSent" && e.value("sessionId", "") == session)
            urls.push_back(e["params"]["request"]["url"]);
    }
    return urls;
}

TEST(SweepReportBrowser, PageShowsEveryPlotAndTableAndRequestsNothing)
{
    if (access(browser_path, X_OK) != 0)
        GTEST_SKIP() << browser_path << " is not installed (Debian: apt-get install chromium)";
    scoped_temp_dir dir;
    const std::string db = dir.file("results.db"), out = dir.file("report");
    report_fixture::write_database(db);
    sweep::report_options o;
    o.db = db;
    o.out = out;
    sweep::write_report(o);
    fs::create_directory(dir.file("profile"));

    browser b(dir.file("profile"));
    const std::string target = b.call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
    const std::string session =
        b.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    b.call("Network.enable", json::object(), session);
    b.call("Page.enable", json::object(), session);
    // A common laptop's screen.
    b.call("Emulation.setDeviceMetricsOverride",
           {{"width", 1366}, {"height", 768}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
    const std::string url = "file://" + out + "/index.html";
    b.call("Page.navigate", {{"url", url}}, session);
    b.wait_for("Page.loadEventFired", session);

    const json facts = json::parse(
        b.call("Runtime.evaluate", {{"expression", page_facts}, {"returnByValue", true}}, session)["result"]["value"]
            .get<std::string>());
    const std::string dom = b.call("Runtime.evaluate",
                                   {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}},
                                   session)["result"]["value"];
    const std::string png = base64_decode(
        b.call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}}, session)["data"]);

    // The filters hide what they leave out and show it again.
    const auto evaluate = [&](const std::string& expression) {
        return b.call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session)["result"]["value"];
    };
    const std::string shown_rows = "[...document.querySelectorAll('tr')].filter(r => r.offsetParent !== null).length";
    const auto choose = [&](const std::string& type, const std::string& cls) {
        evaluate("(() => { const f = document.getElementById('filters'); f.elements['type'].value = '" + type +
                 "'; f.elements['class'].value = '" + cls + "'; f.dispatchEvent(new Event('change')); })()");
        return evaluate(shown_rows).get<int>();
    };
    const int all_rows = facts["shown_rows"].get<int>();
    EXPECT_TRUE(facts["filters_shown"].get<bool>());
    const int pair_only = choose("pair", "");
    EXPECT_LT(pair_only, all_rows);
    EXPECT_EQ(evaluate("document.querySelector('#answer tbody tr[data-type=int]').offsetParent === null").get<bool>(), true)
        << "the int answers are hidden";
    EXPECT_LT(choose("", "parallel"), all_rows) << "no program of the fixture is parallel";
    EXPECT_EQ(choose("", ""), all_rows);
    EXPECT_LT(facts["answer_top"].get<double>() + 60, facts["screen_height"].get<double>())
        << "the answer's table is seen without scrolling";

    // Every request the page made, as the browser's network layer saw it:
    // the page itself only.
    const std::size_t page_events = b.events.size();
    EXPECT_EQ(requests_seen(b, session, 0), std::vector<std::string>{url});
    EXPECT_TRUE(facts["resources"].empty()) << facts["resources"].dump();

    // The same watch sees what a page with outside references asks for.
    const std::string control = "file://" + dir.file("control.html");
    testing_support::write_file(dir.file("beside.css"), "body { color: #123456; }\n");
    testing_support::write_file(dir.file("control.html"),
                                "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"beside.css\"></head>"
                                "<body><img src=\"http://report.invalid/pixel.png\"></body></html>\n");
    b.call("Page.navigate", {{"url", control}}, session);
    b.wait_for("Page.loadEventFired", session, page_events);
    std::vector<std::string> control_requests = requests_seen(b, session, page_events);
    std::sort(control_requests.begin(), control_requests.end());
    EXPECT_EQ(control_requests, (std::vector<std::string>{"file://" + dir.file("beside.css"), control,
                                                          "http://report.invalid/pixel.png"}));
    // And no reference to anything outside the page in the rendered DOM.
    const std::regex reference(R"re(\b(?:src|href|srcset|action|poster)\s*=\s*["']([^"']*)["']|url\(\s*["']?([^"')]*))re");
    std::size_t references = 0;
    for (std::sregex_iterator m(dom.begin(), dom.end(), reference), end; m != end; ++m, ++references) {
        const std::string target_ref = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
        EXPECT_EQ(target_ref.substr(0, 1), "#") << "the page refers to " << target_ref;
    }
    EXPECT_GT(references, 0u) << "the pattern finds the page's own links";

    const auto& stems = report_fixture::plot_stems();
    ASSERT_EQ(facts["figures"].size(), stems.size()) << facts.dump();
    for (std::size_t i = 0; i < stems.size(); ++i) {
        const json& f = facts["figures"][i];
        EXPECT_EQ(f["id"], "plot-" + stems[i]);
        EXPECT_GT(f["width"].get<double>(), 300) << f.dump();
        EXPECT_GT(f["height"].get<double>(), 150) << f.dump();
        EXPECT_GT(f["paths"].get<int>(), 10) << f.dump();
    }
    sweep::store s(db, sweep::store::access::read_only);
    std::ostringstream md;
    sweep::write_markdown(md, s.runs({}), std::string("std-sort"));
    std::size_t tables = 0;
    for (std::size_t at = md.str().find("### "); at != std::string::npos; at = md.str().find("### ", at + 4))
        ++tables;
    EXPECT_EQ(facts["tables"].get<std::size_t>(), tables);
    EXPECT_EQ(facts["machine"], 1);
    EXPECT_EQ(facts["problems"], 2);
    EXPECT_GE(facts["warnings"].get<int>(), 5);

    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_GE(be32(16), 1000) << "screenshot width";
    EXPECT_GT(be32(20), 900) << "the screenshot holds the whole page, longer than the window";
    testing_support::write_file(dir.file("screenshot.png"), png);

    // Without script the page shows every row, and no filter that would do nothing.
    b.call("Emulation.setScriptExecutionDisabled", {{"value", true}}, session);
    const std::size_t before_reload = b.events.size();
    b.call("Page.navigate", {{"url", url}}, session);
    b.wait_for("Page.loadEventFired", session, before_reload);
    b.call("Emulation.setScriptExecutionDisabled", {{"value", false}}, session);
    const json plain = json::parse(
        b.call("Runtime.evaluate", {{"expression", page_facts}, {"returnByValue", true}}, session)["result"]["value"]
            .get<std::string>());
    EXPECT_EQ(plain["shown_rows"], all_rows);
    EXPECT_FALSE(plain["filters_shown"].get<bool>());
}

}  // namespace
