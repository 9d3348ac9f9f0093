/*
 * Splits a command line into simple commands, much as sh does, and works out which program files
 * each one runs. split_commands walks the text once, taking words from read_shell_word and keeping
 * a stack of open groups, so that a pipe, a redirection or & after a group reaches the commands
 * inside it. resolve_run then peels wrappers such as sudo off one command, with read_arguments
 * stepping over their options. Nothing is expanded or run: a word the shell would expand keeps its
 * written form and is flagged.
 */
#include "check/shell_words.h"

#include "check/check.h"
#include "check/text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace checker {

namespace {

bool is_shell_operator(char c) {
    return std::strchr(";&|()<>", c) != nullptr;
}

// Where the expansion that starts at `at` ($NAME, ${...}, $(...), $((...)), `...`) ends.
std::size_t expansion_end(const std::string& text, std::size_t at) {
    if (text[at] == '`') {
        std::size_t i = at + 1;
        while (i < text.size() && text[i] != '`') {
            i += text[i] == '\\' ? 2 : 1;
        }
        return std::min(i + 1, text.size());
    }
    std::size_t i = at + 1;
    if (i < text.size() && (text[i] == '(' || text[i] == '{')) {
        char open = text[i];
        char close = open == '(' ? ')' : '}';
        int depth = 0;
        // The scan starts on the opening bracket itself, which brings depth to 1. For $((1+2)) it
        // goes 1, 2, 1, 0 and ends after the second ')'. Brackets inside quotes are jumped over,
        // and an unclosed quote or bracket runs to the end of the text.
        for (; i < text.size(); ++i) {
            if (text[i] == '\'' || text[i] == '"') {
                std::size_t quote = text.find(text[i], i + 1);
                i = quote == NONE ? text.size() - 1 : quote;
            } else if (text[i] == open) {
                ++depth;
            } else if (text[i] == close && --depth == 0) {
                return i + 1;
            }
        }
        return text.size();
    }
    // A character such as ? or @ counts only directly after the $. A lone $ ends at once, one
    // character long, so the caller still moves forward.
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_' ||
            (i == at + 1 && std::strchr("@*#?$!-", text[i]) != nullptr))) {
        ++i;
    }
    return i;
}

// One word from `*at`, with its quotes removed.
struct ShellWord {
    std::string text;
    bool quoted; // any part of it
    bool expanded;
};

// Leaves *at on the blank, line feed or operator that ended the word, or at the end of the text.
// If such a character already stands at *at, the word is empty and *at does not move, by which
// split_commands spots a redirection operator.
ShellWord read_shell_word(const std::string& text, std::size_t* at) {
    ShellWord word{"", false, false};
    std::size_t i = *at;
    bool bracket = false; // an unquoted '[' that a ']' may close into a glob
    while (i < text.size() && !is_blank(text[i]) && text[i] != '\n' &&
           !is_shell_operator(text[i])) {
        char c = text[i];
        if (c == '\\') {
            word.quoted = true;
            if (i + 1 < text.size() && text[i + 1] != '\n') {
                word.text += text[i + 1];
            }
            i += 2;
        } else if (c == '\'') {
            word.quoted = true;
            std::size_t close = text.find('\'', i + 1);
            close = close == NONE ? text.size() : close;
            word.text += text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else if (c == '"') {
            word.quoted = true;
            for (++i; i < text.size() && text[i] != '"';) {
                // Between double quotes the backslash goes only before a character listed here; in
                // "a\d" it stays.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    std::strchr("$`\"\\\n", text[i + 1])) {
                    word.text += text[i + 1];
                    i += 2;
                } else if (text[i] == '$' || text[i] == '`') {
                    word.expanded = true;
                    std::size_t end = expansion_end(text, i);
                    word.text += text.substr(i, end - i);
                    i = end;
                } else {
                    word.text += text[i++];
                }
            }
            ++i;
        } else if (c == '$' || c == '`') {
            word.expanded = true;
            std::size_t end = expansion_end(text, i);
            word.text += text.substr(i, end - i);
            i = end;
        } else {
            // The lone [ and ] of a test command are two words, so neither is taken for a glob,
            // while [ab] in one word is. A ~ counts only as the word's first character, and quoted
            // characters do not come here.
            bracket = bracket || c == '[';
            word.expanded = word.expanded || c == '*' || c == '?' || (c == ']' && bracket) ||
                            (c == '~' && i == *at);
            word.text += c;
            ++i;
        }
    }
    *at = std::min(i, text.size());
    return word;
}

// A program that runs the command after its own options: its name, whether the shell has
// it built in, its options, the words it takes before the command (timeout's duration), and
// whether NAME=value words may stand before the command (env, sudo).
struct Wrapper {
    std::string_view name;
    bool builtin;
    OptionSyntax syntax;
    int operands;
    bool assignments;
};

// An option that takes a value has to be named here, or its value passes for the command: without
// n, nice -n 5 tar would seem to run 5. Long names stand without their dashes, as read_arguments
// compares them.
const Wrapper WRAPPERS[] = {
    {"exec", true, {"", ""}, 0, false},
    {"command", true, {"", ""}, 0, false},
    {"env", false, {"uCS", "unset chdir split-string"}, 0, true},
    {"nice", false, {"n", "adjustment"}, 0, false},
    {"nohup", false, {"", ""}, 0, false},
    {"sudo",
     false,
     {"CDghpRrtTUu",
      "close-from chdir group host prompt chroot role type command-timeout other-user user"},
     0,
     true},
    {"timeout", false, {"sk", "signal kill-after"}, 1, false},
};

// The reserved words and the builtins of POSIX sh, dash and busybox sh: no program file.
bool is_shell_builtin(const std::string& word) {
    // The whole word is compared, so echo is a builtin but /bin/echo is a program file. Each piece
    // of the list but the last ends in a blank, without which two words would run together.
    return listed("! { } [[ ]] if then else elif fi for in while until do done case esac "
                  "function . : [ alias bg break cd chdir command continue echo eval exec exit "
                  "export false fc fg getopts hash help history jobs kill let local printf pwd "
                  "read readonly return set shift source test times trap true type ulimit umask "
                  "unalias unset wait",
                  word);
}

} // namespace

bool is_name_assignment(const std::string& raw) {
    std::size_t equals = raw.find('=');
    if (equals == NONE || equals == 0 || std::isdigit(static_cast<unsigned char>(raw[0])) != 0) {
        return false;
    }
    return std::all_of(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(equals), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
}

std::vector<ShellCommand> split_commands(const std::string& text) {
    std::vector<ShellCommand> commands;
    ShellCommand current{};
    struct Group {
        std::size_t first; // its first command
        bool is_case;
        std::size_t list; // the first command of the list it stands in
    };
    std::vector<Group> groups;
    std::size_t closed = NONE; // the first command of the group just closed
    std::size_t list = 0;      // the first command of the current && || list
    enum { COMMAND, HEADER, PATTERN } state = COMMAND; // HEADER: of for or case
    auto finish = [&] {
        if (!current.words.empty() || !current.assignments.empty()) {
            commands.push_back(current);
        }
        current = ShellCommand{};
        closed = NONE;
    };
    auto open_group = [&](bool is_case) {
        finish();
        // The group's first command will get the index commands.size(), which is why finish has to
        // store the pending command first. The outer list is kept for close_group to restore.
        groups.push_back(Group{commands.size(), is_case, list});
        list = commands.size();
    };
    auto close_group = [&] {
        finish();
        if (!groups.empty()) {
            // Set after finish, which clears it. It holds until the next finish, so what directly
            // follows the group, as the | in (a; b) | c, marks a and b. Without an open group a
            // closing word only ends the command.
            closed = groups.back().first;
            // With the outer list back, the last & in a && (b; c) & marks from a on, so all three
            // commands count as background.
            list = groups.back().list;
            groups.pop_back();
        }
        state = COMMAND;
    };
    // The commands from `from` on and the current one: into a pipe or a file, or in the
    // background.
    auto mark = [&](bool ShellCommand::*flag, std::size_t from) {
        for (std::size_t k = from; k < commands.size(); ++k) {
            commands[k].*flag = true;
        }
        current.*flag = true;
    };
    auto output_elsewhere = [&] {
        mark(&ShellCommand::output_elsewhere, closed == NONE ? commands.size() : closed);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_blank(c)) {
            ++i;
        } else if (c == '#') {
            i = std::min(text.find('\n', i), text.size());
        } else if (state == PATTERN && c != '\n' && c != ';' && is_shell_operator(c)) {
            state = c == ')' ? COMMAND : PATTERN; // a case pattern, (a|b), ends at its ')'
            ++i;
        } else if (c == '\n' || c == ';' || c == '&' || c == '|') {
            bool twice = c != '\n' && i + 1 < text.size() && text[i + 1] == c;
            if (c == '|' && !twice) {
                output_elsewhere();
            } else if (c == '&' && !twice) {
                // && does not move list, so in a && b & c the mark covers a and b but not c. It
                // has to come before finish, which stores and empties the current command.
                mark(&ShellCommand::background, list);
            }
            finish();
            bool in_case = !groups.empty() && groups.back().is_case;
            if (c == ';' && twice && in_case) {
                state = PATTERN;
            } else if (state == HEADER && !in_case) {
                state = COMMAND; // for NAME in WORDS ends here
            }
            if (c == '\n' || c == ';' || (c == '&' && !twice)) {
                list = commands.size(); // a new list; && || and | go on with this one
            }
            i += twice ? 2 : 1;
        } else if (c == '(') {
            open_group(false);
            ++i;
        } else if (c == ')') {
            close_group();
            ++i;
        } else {
            std::size_t start = i;
            ShellWord word = read_shell_word(text, &i);
            int fd = -1;
            // Digits count as a descriptor only when they are unquoted and touch the operator:
            // echo 2>err has a redirection, while in echo 2 >err the 2 is an argument. Fewer than
            // four digits also keep atoi in range.
            if (i < text.size() && (text[i] == '<' || text[i] == '>') && !word.quoted &&
                !word.text.empty() && word.text.size() < 4 && all_digits(word.text)) {
                fd = std::atoi(word.text.c_str()); // 2>file: a redirection of descriptor 2
            } else if (i == start) {
                fd = c == '>' ? 1 : 0; // a redirection operator, not a word
            }
            if (fd >= 0) {
                std::size_t op = i;
                while (i < text.size() && i < op + 3 && std::strchr("<>&|", text[i]) != nullptr &&
                       !(i > op && text[i] == '<' && text[op] == '>')) {
                    ++i;
                }
                std::string oper = text.substr(op, i - op);
                while (i < text.size() && is_blank(text[i])) {
                    ++i;
                }
                ShellWord target = read_shell_word(text, &i);
                // Into a file, or closed (>&-); >&2 keeps the console.
                bool duplicated = oper == ">&" && !target.text.empty() && all_digits(target.text);
                // Only descriptor 1 matters: 2>err leaves the flag alone, and >out marks the
                // current command, or the whole group if one was just closed.
                if (fd == 1 && ((oper[0] == '>' && !duplicated) || oper == "<>")) {
                    output_elsewhere();
                }
                continue;
            }
            // The text as written, quotes included, so that 'if' or \{ does not pass for a
            // reserved word.
            std::string raw = text.substr(start, i - start);
            if (state == PATTERN) {
                if (raw == "esac") {
                    close_group();
                }
                continue;
            }
            if (state == HEADER) {
                bool in_case = !groups.empty() && groups.back().is_case;
                // Only a case turns to patterns at "in"; the words of a for stay in the header and
                // are dropped until a separator ends it.
                state = raw == "in" && in_case ? PATTERN : HEADER;
                continue;
            }
            // Reserved words count only where a command may begin: echo if keeps its argument.
            // After then or do the next word is again at such a place.
            if (current.words.empty()) {
                if (raw == "!" || raw == "then" || raw == "else" || raw == "elif" || raw == "do") {
                    continue;
                }
                if (raw == "{" || raw == "if" || raw == "while" || raw == "until" || raw == "for" ||
                    raw == "case") {
                    open_group(raw == "case");
                    state = raw == "for" || raw == "case" ? HEADER : COMMAND;
                    continue;
                }
                if (raw == "}" || raw == "fi" || raw == "done" || raw == "esac") {
                    close_group();
                    continue;
                }
            }
            if (current.words.empty() && current.assignments.empty()) {
                current.begin = start;
            }
            // Once there is a command word, NAME=value is an argument, as in make A=1.
            if (current.words.empty() && is_name_assignment(raw)) {
                current.assignments.push_back(word.text);
            } else {
                current.words.push_back(word.text);
                current.expanded.push_back(word.expanded);
                current.word_ends.push_back(i);
            }
            current.end = i;
        }
    }
    finish();
    return commands;
}

bool listed(std::string_view list, std::string_view word) {
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = std::min(list.find(' ', at), list.size());
        if (list.substr(at, end - at) == word) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

Arguments read_arguments(const std::vector<std::string>& words, std::size_t from,
                         const OptionSyntax& syntax, bool stop_at_operand) {
    Arguments arguments;
    bool options_end = false;
    for (std::size_t k = from; k < words.size(); ++k) {
        const std::string& word = words[k];
        if (options_end || word.size() < 2 || word[0] != '-') {
            arguments.operands.push_back(k);
            if (stop_at_operand) {
                break;
            }
        } else if (word == "--") {
            options_end = true;
        } else if (word[1] == '-') {
            std::size_t equals = word.find('=');
            arguments.options.push_back(word.substr(0, equals));
            if (equals == NONE && listed(syntax.long_values, std::string_view(word).substr(2))) {
                // --signal KILL steps over the value, whereas --signal=KILL carries it along.
                ++k;
            }
        } else {
            for (std::size_t letter = 1; letter < word.size(); ++letter) {
                // With u as a value letter, -fu x gives -f and -u and skips x; -uf gives only -u,
                // as f is its value.
                arguments.options.push_back(std::string("-") + word[letter]);
                if (std::strchr(syntax.short_values, word[letter]) != nullptr) {
                    k += letter + 1 == word.size() ? 1 : 0; // else the value follows the letter
                    break;
                }
            }
        }
    }
    return arguments;
}

bool has_option(const Arguments& arguments, std::string_view names) {
    return std::any_of(arguments.options.begin(), arguments.options.end(),
                       [names](const std::string& option) { return listed(names, option); });
}

// The view points into word, so that string must outlive it.
std::string_view program_name(const std::string& word) {
    std::size_t slash = word.rfind('/');
    return std::string_view(word).substr(slash == NONE ? 0 : slash + 1);
}

// Takes one wrapper off in each round. In sudo -u root timeout 5 tar x, sudo stands at 0 and its
// first operand at 3; timeout at 3 leads to 4 + 1 = 5, and tar at 5 is the command, so programs
// holds 0, 3 and 5.
Run resolve_run(const ShellCommand& simple) {
    Run run{{}, NONE, simple.assignments};
    const std::vector<std::string>& words = simple.words;
    std::size_t k = 0;
    while (k < words.size()) {
        const Wrapper* wrapper = nullptr;
        for (const Wrapper& candidate : WRAPPERS) {
            bool named = candidate.builtin ? words[k] == candidate.name
                                           : program_name(words[k]) == candidate.name;
            wrapper = !simple.expanded[k] && named ? &candidate : wrapper;
        }
        if (wrapper == nullptr) {
            run.command = k;
            // The place is kept even for a word that the shell expands, but what program such a
            // word names is not known here.
            if (!simple.expanded[k] && !is_shell_builtin(words[k])) {
                run.programs.push_back(k);
            }
            break;
        }
        if (!wrapper->builtin) {
            run.programs.push_back(k);
        }
        Arguments arguments = read_arguments(words, k + 1, wrapper->syntax, true);
        if ((wrapper->name == "command" && has_option(arguments, "-v -V")) ||
            arguments.operands.empty()) {
            break; // it only says what a name is, or runs nothing (exec >file, sudo -i)
        }
        // May land past the last word, as in timeout 5; the loop then ends with command still
        // NONE.
        k = arguments.operands[0] + static_cast<std::size_t>(wrapper->operands);
        while (wrapper->assignments && k < words.size() && is_name_assignment(words[k])) {
            run.assignments.push_back(words[k++]);
        }
    }
    return run;
}

} // namespace checker

using namespace checker;

std::vector<std::string> command_programs(const std::string& command) {
    std::vector<std::string> programs;
    for (const ShellCommand& simple : split_commands(command)) {
        for (std::size_t k : resolve_run(simple).programs) {
            const std::string& word = simple.words[k];
            // Said one a line: a name that cannot be is left out.
            if (!word.empty() && std::none_of(word.begin(), word.end(), [](char c) {
                    // Through unsigned char, bytes above 127 in a UTF-8 name stay above 32; as
                    // negative chars they would drop the name.
                    return static_cast<unsigned char>(c) < 32 || c == 127;
                })) {
                programs.push_back(word);
            }
        }
    }
    return programs;
}

std::vector<std::string> report_programs(const CheckReport& report) {
    std::vector<std::string> programs;
    // The shell's entry is passed over, since the menu's own set_shell_entry fills that slot.
    for (int slot = SHELL_SLOT + 1; slot < MENU_SLOTS; ++slot) {
        const MenuEntry& entry = report.entries[slot];
        if (entry.title[0] == '\0' || entry.command[0] == '\0') {
            continue; // not shown, or only beeps
        }
        for (std::string& program : command_programs(entry.command)) {
            // Names are compared as written, so ls and /bin/ls are two; the order is that of first
            // use.
            if (std::find(programs.begin(), programs.end(), program) == programs.end()) {
                programs.push_back(std::move(program));
            }
        }
    }
    return programs;
}
