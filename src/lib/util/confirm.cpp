// confirm_continue: the yes/no prompt in front of destructive actions.
#include "util/confirm.hpp"

#include <zarn/util.h>

#include <cstring>

namespace zarn::util {

bool confirm_continue_on(std::FILE *in, std::FILE *out, const char *preamble, const char *prompt) {
    if (preamble != nullptr) {
        std::fputs(preamble, out);
    }
    const char *question = prompt != nullptr ? prompt : "Do you wish to continue [y/n]? ";
    for (;;) {
        std::fputs(question, out);
        std::fflush(out);
        char line[128];
        if (std::fgets(line, sizeof line, in) == nullptr) {
            return false;  // end of input is no consent
        }
        if (std::strchr(line, '\n') == nullptr) {
            // An over-long line: its rest must not count as the next answer.
            int c;
            do {
                c = std::fgetc(in);
            } while (c != '\n' && c != EOF);
        }
        switch (line[0]) {
            case 'y':
            case 'Y':
                return true;
            case 'n':
            case 'N':
                return false;
            default:
                break;
        }
    }
}

}  // namespace zarn::util

extern "C" bool confirm_continue(const char *preamble, const char *prompt) {
    return zarn::util::confirm_continue_on(stdin, stdout, preamble, prompt);
}
