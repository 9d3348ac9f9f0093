// An entry's command as /bin/sh splits it, far enough to tell which programs it runs and
// how: its simple commands and their words, the wrappers before a command, a program's
// options.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace checker {

// One simple command of an entry's command: its assignments and words, quotes removed.
struct ShellCommand {
    std::vector<std::string> assignments; // NAME=value before the command word
    std::vector<std::string> words;       // the command word and its arguments
    std::vector<bool> expanded;           // by word: the shell expands it ($, `, a glob, ~)
    std::vector<std::size_t> word_ends;   // by word: where it ends in the text
    std::size_t begin;                    // where it stands in the text, to its last word
    std::size_t end;
    bool output_elsewhere; // its standard output goes into a pipe or a file, not the console
    bool background;       // the shell goes on without waiting for it (&)
};

constexpr std::size_t NONE = std::string::npos;

// The options a program takes a value with: the letters of the short ones, the names of the
// long ones.
struct OptionSyntax {
    const char* short_values;
    const char* long_values;
};

// The words after a command's name as getopt_long reads them: each option as written up to
// an '=' ("--no-block"; "-f" and "-u" for "-fu"), and the operands. `stop_at_operand`: the
// options end at the first operand, as for a program that runs another (nice, env); else
// they may follow operands too.
struct Arguments {
    std::vector<std::string> options;
    std::vector<std::size_t> operands; // by their place among the words
};

// What a simple command runs once the wrappers before it are taken off.
struct Run {
    std::vector<std::size_t> programs;    // the words that name a program file, wrappers too
    std::size_t command;                  // the word of the command run at the end; NONE: none
    std::vector<std::string> assignments; // for it, env's and sudo's too
};

// NAME=value, an assignment where the shell takes one.
bool is_name_assignment(const std::string& raw);

// The simple commands of `text` in their order: separated by ; & && || | ( ) and line
// ends, the reserved words of if, while, until, for, case and { } taken off; which of them
// write into a pipe or a file, and which run in the background, a group's as a whole.
std::vector<ShellCommand> split_commands(const std::string& text);

// Whether `word` is one of the words of `list`, which single blanks separate.
bool listed(std::string_view list, std::string_view word);

// The words of a command from `from` on, read as Arguments says.
Arguments read_arguments(const std::vector<std::string>& words, std::size_t from,
                         const OptionSyntax& syntax, bool stop_at_operand);

// Whether any of the options in `names` was given.
bool has_option(const Arguments& arguments, std::string_view names);

// A program's name without the directories before it: "systemctl" for "/bin/systemctl".
std::string_view program_name(const std::string& word);

// What `simple` runs, as Run says.
Run resolve_run(const ShellCommand& simple);

} // namespace checker
