/*
 * A plain C client of libzarn: includes the umbrella header, links the shared library and
 * checks that zarn_set_error gives every built-in code its expected text. The expected texts
 * come from a separate data file, one line per code 0 to 102: the code, the table's text and
 * the text with its " '%s'" and " %s" placeholders removed, separated by tabs.
 */
#include <zarn/zarn.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void fail(const char *what, unsigned long long code, const char *got, const char *expected) {
    ++failures;
    fprintf(stderr, "code %llu: %s\n  got:      \"%s\"\n  expected: \"%s\"\n", code, what, got,
            expected);
}

/* Checks one code against its table text and its plain text. */
static void check_code(unsigned long long code, const char *table_text, const char *plain_text) {
    qim_error_t record;
    memset(&record, 'Z', sizeof record);
    if (zarn_set_error(code, &record) != code || record.code != code) {
        fail("wrong code returned or stored", code, record.message, plain_text);
    }
    if (strcmp(record.message, plain_text) != 0) {
        fail("zarn_set_error text", code, record.message, plain_text);
    }
    /* A text without conversions comes out of the formatted setter unchanged. */
    if (strchr(table_text, '%') == NULL) {
        memset(&record, 'Z', sizeof record);
        if (zarn_set_errorf(code, &record) != code || strcmp(record.message, table_text) != 0) {
            fail("zarn_set_errorf text", code, record.message, table_text);
        }
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <expected messages file>\n", argv[0]);
        return 2;
    }
    FILE *expected_file = fopen(argv[1], "r");
    if (expected_file == NULL) {
        perror(argv[1]);
        return 2;
    }
    char line[2048];
    unsigned long long next_code = 0;
    while (fgets(line, sizeof line, expected_file) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        char *table_text = strchr(line, '\t');
        char *plain_text = table_text != NULL ? strchr(table_text + 1, '\t') : NULL;
        if (plain_text == NULL) {
            fprintf(stderr, "malformed line: %s\n", line);
            return 2;
        }
        *table_text++ = '\0';
        *plain_text++ = '\0';
        const unsigned long long code = strtoull(line, NULL, 10);
        if (code != next_code) {
            fprintf(stderr, "expected file out of order at code %llu\n", code);
            return 2;
        }
        check_code(code, table_text, plain_text);
        ++next_code;
    }
    fclose(expected_file);
    if (next_code != 103) {
        fprintf(stderr, "expected file covers codes 0 to %llu, not 0 to 102\n", next_code - 1);
        return 2;
    }

    qim_error_t record;
    if (zarn_set_errorf(17, &record, "serial_number") != 17 ||
        strcmp(record.message, "serial_number is not available.") != 0) {
        fail("formatted setter", 17, record.message, "serial_number is not available.");
    }
    if (zarn_set_error(103, &record) != 103 ||
        strcmp(record.message, "Unrecognized internal error.") != 0) {
        fail("code without message", 103, record.message, "Unrecognized internal error.");
    }
    if (zarn_set_error(36, NULL) != 36) {
        fail("null record", 36, "", "");
    }

    if (failures != 0) {
        fprintf(stderr, "%d mismatches\n", failures);
        return 1;
    }
    return 0;
}
