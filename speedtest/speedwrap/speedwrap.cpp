/*
 * Runs the ookla command in the background and turns its growing log into values in nvram.
 * speedwrap_main asks the configuration which direction comes first, starts the command, then
 * polls with short sleeps until the test is finished or the poll limit is passed. A poll reads the
 * whole lines added since the last one, and examine steps the shared speedwrap_state through ping,
 * first phase and second phase, storing latency, running speeds and averages on the way. The flags
 * in that state decide which lines count, so one state must serve the whole run.
 */
#include "speedtest/speedwrap/speedwrap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

// A macro, so that __func__ and __LINE__ name the caller. fmt has to be a string literal, since it
// is joined to the prefix.
#define WRAP_LOG(build, fmt, ...) \
    console_printf(true, "[%s::%s():%d] " fmt, (build).name, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr size_t kMaxLine = 1023;
constexpr size_t kConfigRead = 2047;
// Counts passes, not time: at 1 ms of sleep each they last at least 200 s, and the ps run and log
// read of each pass come on top.
constexpr long kMaxPolls = 200000;
// The start of the command line that speedwrap_main launches, "ookla --configurl=". The two must
// change together, or follow finds no process and ends the test.
constexpr char kCommandMark[] = "ookla --confi";

enum class phase { upload, download };

bool contains(std::string_view line, std::string_view text) {
    return line.find(text) != std::string_view::npos;
}

// The decimal integer from `at`: blanks skipped, up to the first non-digit; 0 without digits.
int number_at(std::string_view line, size_t at) {
    // A marker at the very end of a line can put `at` past the end, where substr would throw. The
    // copy gives strtol the terminating zero that a view lacks.
    if (at >= line.size()) return 0;
    std::string text(line.substr(at));
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

void store_value(const char* key, const std::string& value) {
    nvram_bcm_set(key, value.c_str());
}

std::string as_int(int value) {
    return std::to_string(value);
}

std::string as_running(int count) {
    char text[32];
    // A count of 1280 becomes "10.00".
    std::snprintf(text, sizeof text, "%0.2f", count / 128.0);
    return text;
}

int& in_phase(speedwrap_state& state, phase p) {
    return p == phase::upload ? state.upload_process : state.download_process;
}

const char* key_of(const speedwrap_build& build, phase p) {
    return p == phase::upload ? build.keys.uplink_bw : build.keys.dllink_bw;
}

void log_stage_done(const speedwrap_build& build, phase p) {
    if (p == phase::upload)
        WRAP_LOG(build, "upload test finish! Need get the avg upload speed!\n");
    else
        WRAP_LOG(build, "download test finish! Need get the avg download speed!\n");
}

void log_average(const speedwrap_build& build, phase p, const std::string& value) {
    if (p == phase::upload)
        WRAP_LOG(build, "Upload test finish! Get the upload avg result == |%s|\n", value.c_str());
    else
        WRAP_LOG(build, "Download test finish! Get the download avg result == |%s|\n", value.c_str());
}

struct phase_order {
    phase first;
    phase second;
};

enum class line_result { next, end_pass };

void kill_for_qos(const speedwrap_build& build, speedwrap_state& state) {
    SYSTEM("/usr/sbin/killall -9 ookla");
    state.test_finish = 1;
    WRAP_LOG(
        build,
        "GUI QOS speedtest just need the upload test! kill ookla process now, and Quit the speedwrap!\n");
}

// The average line of a phase that has completed: the final value, then the next phase or the end.
void take_average(const speedwrap_build& build, speedwrap_state& state, phase p, const phase_order& order,
                  std::string_view line, bool qos) {
    std::string_view marker = p == phase::upload ? "upload:" : "download:";
    // The marker's length plus one, which skips the character after the colon: in "upload: 5120"
    // the number starts at 8. The average is stored as it stands, not divided by 128 like a
    // running value.
    size_t offset = p == phase::upload ? 8 : 10;
    std::string value = as_int(number_at(line, line.find(marker) + offset));
    store_value(key_of(build, p), value);
    in_phase(state, p) = 0;
    state.need_get_avg = 0;
    if (p == order.first)
        in_phase(state, order.second) = 1;
    else
        state.test_finish = 1;
    log_average(build, p, value);
    if (qos && p == phase::upload) kill_for_qos(build, state);
}

// A running line, "<Phase> test ... complete <count>": count / 128 as the phase's value so far.
void take_running(const speedwrap_build& build, phase p, std::string_view line, bool qos) {
    // Under qos only the download's running values are kept.
    if (qos && p == phase::upload) return;
    size_t test = line.find(p == phase::upload ? "Upload test" : "Download test");
    if (test == std::string_view::npos) return;
    // Searched from the phase name on, so an earlier "complete" does not count. The + 9 below is
    // the word and one character after it.
    size_t complete = line.find("complete", test);
    if (complete == std::string_view::npos) return;
    store_value(key_of(build, p), as_running(number_at(line, complete + 9)));
}

line_result examine(const speedwrap_build& build, speedwrap_state& state, const phase_order& order,
                    std::string_view line, bool qos) {
    size_t ping = line.find("Final Ping");
    if (state.ping_process && ping != std::string_view::npos) {
        // The + 12 passes the ten characters of the marker and two more: "Final Ping: 23" stores
        // 23. Clearing ping_process makes a later such line count for nothing.
        store_value(build.keys.dllink_latency, as_int(number_at(line, ping + 12)));
        state.ping_process = 0;
        in_phase(state, order.first) = 1;
        WRAP_LOG(build, "ping test finish!\n");
    }
    for (phase p : {order.first, order.second}) {
        if (!in_phase(state, p)) continue;
        // The stage numbers follow the order, not the direction: stage 2 is whichever phase runs
        // first. Its completion only arms need_get_avg; the average itself is taken from a later
        // line, so an earlier "upload:" is not mistaken for it.
        if (contains(line, p == order.first ? "Stage 2 completed" : "Stage 3 completed")) {
            log_stage_done(build, p);
            state.need_get_avg = 1;
            return line_result::end_pass;
        }
        if (state.need_get_avg && contains(line, p == phase::upload ? "upload:" : "download:")) {
            take_average(build, state, p, order, line, qos);
            return line_result::end_pass;
        }
        take_running(build, p, line, qos);
    }
    return line_result::next;
}

// The log from `offset` to its end; nullopt when it does not open.
std::optional<std::string> read_from(const char* path, long offset) {
    int fd = sys::open(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        // Reads on from what is already collected, so text appended meanwhile is picked up too. A
        // read error ends the loop like the end of the file and keeps what was read.
        ssize_t got = pread(fd, buffer, sizeof buffer, offset + static_cast<long>(text.size()));
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

bool command_runs() {
    std::string processes;
    myPipe(std::string("/bin/ps"), processes);
    return contains(processes, kCommandMark);
}

int follow(const speedwrap_build& build, speedwrap_state& state, const char* path, bool qos,
           const phase_order& order) {
    if (path == nullptr) return -1;
    if (!command_runs()) {
        state.test_finish = 1;
        WRAP_LOG(build, "ookla process does not exist! Test finish. \n");
        return 0;
    }
    std::optional<std::string> text = read_from(path, state.g_curr_offset);
    if (!text) {
        WRAP_LOG(build, "cant open file, file: %s\n", path);
        // test_finish stays clear, so the main loop tries the file again on its next pass.
        return -2;
    }
    std::string_view rest = *text;
    // Only whole lines: one still being written is read again, from its start, by the next pass.
    for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        // Advanced before the line is examined, so a break leaves the following lines to the next
        // pass and this one is not read twice. With "abc\ndef" the offset moves by 4 and "def"
        // waits for its newline.
        state.g_curr_offset += static_cast<long>(end + 1);
        // The command never writes lines this long; one is passed over whole, never in pieces.
        if (line.size() > kMaxLine) continue;
        if (examine(build, state, order, line, qos) == line_result::end_pass) break;
    }
    return 0;
}

}  // namespace

int c_tail(const speedwrap_build& build, speedwrap_state& state, const char* path, bool qos) {
    return follow(build, state, path, qos, {phase::upload, phase::download});
}

int c_tail_downloadfirst(const speedwrap_build& build, speedwrap_state& state, const char* path, bool qos) {
    return follow(build, state, path, qos, {phase::download, phase::upload});
}

bool upload_first_from(const speedwrap_build& build, std::string_view document) {
    document = document.substr(0, kConfigRead);
    size_t key = document.find("uploadfirst");
    if (key == std::string_view::npos) {
        WRAP_LOG(build, "no uploadfirst keyword in the config file\n");
        return true;
    }
    size_t equals = document.find('=', key);
    if (equals == std::string_view::npos) {
        WRAP_LOG(build, "no = after the uploadfirst keyword\n");
        return true;
    }
    size_t quote = document.find('"', equals);
    if (quote == std::string_view::npos) {
        WRAP_LOG(build, "no \" after the uploadfirst keyword\n");
        return true;
    }
    // The first character inside the quotes decides: uploadfirst = "0" gives false, and anything
    // else, a missing character included, keeps upload first.
    char answer = quote + 1 < document.size() ? document[quote + 1] : '\0';
    WRAP_LOG(build, "server config response %c\n",
             std::isprint(static_cast<unsigned char>(answer)) ? answer : '?');
    if (answer == '0') {
        WRAP_LOG(build, "server ask for download first\n");
        return false;
    }
    if (answer == '1')
        WRAP_LOG(build, "server ask for upload first\n");
    else
        WRAP_LOG(build, "server ask for unknown\n");
    return true;
}

namespace {

bool fetch_upload_first(const speedwrap_build& build, const std::string& url) {
    WRAP_LOG(build, "check if server need uploadfirst or not\n");
    // Removes a file left by an earlier run, so a failed wget cannot pass off an old answer as the
    // new one. An empty file left by wget holds no keyword and also gives upload first.
    sys::unlink(build.config_file);
    echoing::SYSTEM("/usr/sbin/wget %s -O %s", url.c_str(), build.config_file);
    bool upload_first = true;
    if (std::optional<std::string> document = sys::read_file(build.config_file))
        upload_first = upload_first_from(build, *document);
    else
        WRAP_LOG(build, "fail download speedtest config file, keep default\n");
    sys::unlink(build.config_file);
    WRAP_LOG(build, "will use %s first\n", upload_first ? "upload" : "download");
    return upload_first;
}

}  // namespace

int speedwrap_main(const speedwrap_build& build, int argc, char* argv[]) {
    bool qos = false;
    if (argc == 1) {
        WRAP_LOG(build, "speedwrap start without parameter!\n");
    } else if (argc == 2 && std::strcmp(argv[1], "qos") == 0) {
        qos = true;
        WRAP_LOG(build, "speedwrap start with one parameter!\n");
    } else {
        WRAP_LOG(build, "speedwrap start with too much parameter!Quit!\n");
        return 0;
    }
    // The setting reaches both command lines as one quoted word.
    std::string url = shell_quote(store::cfg("speedwrap_config_url"));
    bool upload_first = fetch_upload_first(build, url);
    // The trailing & lets this return while the command still writes; > empties the log of an
    // earlier run, and the url is already quoted.
    echoing::SYSTEM("/usr/sbin/ookla --configurl=%s --tracelevel=1 > %s 2>&1 &", url.c_str(),
                    build.result_file);
    // Gives the command time to show up in ps; a first pass that does not find it would set
    // test_finish at once.
    sys::sleep(1);
    speedwrap_state state;
    for (long polls = 0;; ++polls) {
        if (state.test_finish) {
            WRAP_LOG(build, "test finish by test_finish flag!\n");
            break;
        }
        if (polls > kMaxPolls) {
            WRAP_LOG(build, "test finish by time over 200s!\n");
            break;
        }
        if (upload_first)
            c_tail(build, state, build.result_file, qos);
        else
            c_tail_downloadfirst(build, state, build.result_file, qos);
        sys::usleep(1000);
    }
    return 0;
}
