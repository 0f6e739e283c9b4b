// Any byte string, quoted each way, is read back by a POSIX shell's word splitting as one word that
// is the string itself, with nothing left for the shell to expand; its HTML text form opens no markup
// and reads back as the string.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/quote.h"

namespace {

// The words a POSIX shell makes of a simple command's text, as far as quoting goes; nullopt when
// the text holds anything the shell would act on (an expansion, an operator, a glob, a comment, an
// open quote), where what it runs would no longer be the words written.
class word_splitter {
  public:
    explicit word_splitter(std::string_view text) : text_(text) {}

    std::optional<std::vector<std::string>> split() {
        std::vector<std::string> words;
        while (true) {
            while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
            if (at_ == text_.size()) return words;
            std::optional<std::string> word = next_word();
            if (!word) return std::nullopt;
            words.push_back(*word);
        }
    }

  private:
    static bool acts_unquoted(char c, bool word_start) {
        return std::string_view("$`;&|<>()*?[\n").find(c) != std::string_view::npos ||
               (word_start && (c == '#' || c == '~'));
    }

    std::optional<std::string> next_word() {
        std::string word;
        bool word_start = true;
        while (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '\t') {
            char c = text_[at_++];
            if (c == '\'') {
                size_t end = text_.find('\'', at_);
                if (end == std::string_view::npos) return std::nullopt;
                word.append(text_.substr(at_, end - at_));
                at_ = end + 1;
            } else if (c == '"') {
                if (!double_quoted(word)) return std::nullopt;
            } else if (c == '\\') {
                if (at_ == text_.size()) return std::nullopt;
                char escaped = text_[at_++];
                if (escaped != '\n') word += escaped;
            } else if (acts_unquoted(c, word_start)) {
                return std::nullopt;
            } else {
                word += c;
            }
            word_start = false;
        }
        return word;
    }

    // Inside double quotes a backslash quotes only '$', '`', '"', '\' and a newline (which it
    // removes); '$' and '`' expand.
    bool double_quoted(std::string& word) {
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"') return true;
            if (c == '$' || c == '`') return false;
            if (c == '\\' && at_ < text_.size() &&
                std::string_view("$`\"\\\n").find(text_[at_]) != std::string_view::npos) {
                char escaped = text_[at_++];
                if (escaped != '\n') word += escaped;
                continue;
            }
            word += c;
        }
        return false;
    }

    std::string_view text_;
    size_t at_ = 0;
};

void expect_one_word(const std::string& command_text, std::string_view wanted) {
    std::optional<std::vector<std::string>> words = word_splitter(command_text).split();
    if (!words || words->size() != 1 || words->front() != wanted) std::abort();
}

std::string without_newlines(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\n') out += c;
    return out;
}

void expect_html_text(std::string_view text) {
    std::string html = html_text(text);
    if (html.find_first_of("<>\"'") != std::string::npos) std::abort();
    static constexpr std::pair<std::string_view, char> kReferences[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string back;
    for (size_t at = 0; at < html.size();) {
        if (html[at] != '&') {
            back += html[at++];
            continue;
        }
        size_t before = at;
        for (const auto& [reference, c] : kReferences) {
            if (std::string_view(html).substr(at).starts_with(reference)) {
                back += c;
                at += reference.size();
                break;
            }
        }
        if (at == before) std::abort();  // a bare '&' could start a reference of the page's choosing
    }
    if (back != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    expect_html_text(text);
    // A command line is a C string: a value with a zero byte never reaches one whole.
    if (text.find('\0') != std::string::npos) return 0;
    expect_one_word(shell_quote(text), text);
    expect_one_word("\"" + convert_names(text) + "\"", text);
    // Pasted bare, a newline is a line continuation the shell drops (the escape documents it), and
    // nothing at all is no word.
    if (without_newlines(text).empty()) return 0;
    expect_one_word(convert_names_sh(text), without_newlines(text));
    return 0;
}
