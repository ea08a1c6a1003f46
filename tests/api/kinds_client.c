/*
 * A plain C client of libzarn (only <zarn/zarn.h> and the shared library), run under the
 * simulator's default system by CTest:
 *   kinds_client <scratch directory>
 * It checks the exported functions of the operation kinds (attach, detach, format,
 * sure-erase, update), the operation calls, the log and VSU-factory kinds, the driver lock,
 * firmware archives, host, cluster, adapter, register-access and storage kinds, from the
 * outside: return values, out-values, the caller's record (code and text byte for byte) and
 * whether a call left the record alone.
 *
 * Most cases are rows of tables run in order on one set of handles (later rows see what
 * earlier rows set). The first table runs with the library locked (access code 0), the
 * second unlocked, the third after zarn_fini; sequences that need their own steps follow.
 */
#include <zarn/zarn.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <zlib.h>

/* Drives the library through its C interface and turns the answers into a process exit code. main
   writes three small input files, creates one shared set of handles, and passes tables of cases to
   run_cases, which calls small wrapper functions and compares their answer and error record.
   Wrappers fold an out-value check into the number they return, so one comparison covers both. The
   check functions then run multi-step sequences on the same handles, and several need the state
   that an earlier table or check left. Mismatches add to this counter and the run goes on, while a
   failed setup step ends the process. */
static int failures = 0;

/* Counts and prints a mismatch, then returns, so one run can report further mismatches too. main
   turns a non-zero count into exit status 1. */
static void failed(const char *what, const char *detail) {
    ++failures;
    fprintf(stderr, "FAILED: %s: %s\n", what, detail);
}

/* Callers join a call and its record checks with &&. C evaluates these from left to right, so the
   record is read after the call has written it, and a wrong return value skips the rest. The
   message therefore names the whole condition and not the part that failed. */
static void expect(int ok, const char *what) {
    if (!ok) {
        failed(what, "condition false");
    }
}

/* Index of a handle in the fixture array, used by the rows to name their handle. make_fixtures
   assigns nothing to H_NULL, so that slot stays null and rows can pass a null handle the same way.
   H_COUNT must stay last because it sizes the array. The enum tag and the array share a name,
   which C allows since tags have a name space of their own. */
enum fixture {
    H_NULL,
    H_DEVICE,
    H_ATTACH,
    H_DETACH,
    H_FORMAT,
    H_SURE_ERASE,
    H_MEL,
    H_FACTORY,
    H_LOCK,
    H_HOST,
    H_ENTRY,
    H_ENTRY_OUT_OF_RANGE,
    H_ARCHIVE,
    H_UPDATE,
    H_ADAPTER,
    H_COUNT
};
/* Static storage starts as null pointers. The tables hold an index and not a pointer, so they can
   be constant although make_fixtures creates the handles later. */
static zarn_handle_t *fixture[H_COUNT];

/* A pointer that no call may hand out: out-values preset to it show "left untouched". */
static zarn_handle_t *const untouched = (zarn_handle_t *)(void *)&fixture;

/* Answers of the out-value checks inside the wrappers: a wrapper returns one of these when
 * the out-value is wrong, so the row's expected return value fails. */
#define OUT_WRONG 9999.0

/* Expected record states besides a code: the call must leave the record as it was. */
#define KEEPS_RECORD ((qim_error_code_t)-1)

/* One return type for codes, flags and values. A double holds integers up to 2^53 exactly, so a
   32-bit value such as 4294967295 arrives unchanged. */
typedef double (*value_call)(zarn_handle_t *handle, qim_error_t *err);
typedef const char *(*text_call)(zarn_handle_t *handle, qim_error_t *err);

/* One row of a table. One of call and text is set and the other is null: run_cases looks at call
   first and then compares either value or answer. The ROW and TROW macros fill the unused members
   with null or 0.0. Rows are not independent: the row that expects scan mode 2 needs the row
   before it that sets 2. */
struct call_case {
    const char *what;
    value_call call;    /* numeric answer (codes, flags, values), or null */
    text_call text;     /* text answer, or null */
    enum fixture on;    /* the handle passed */
    double value;       /* expected numeric answer */
    const char *answer; /* expected text answer */
    qim_error_code_t code;
    const char *message; /* byte for byte; null: any text */
};

/* Makes a wrapper whose body is the given expression, with h and e in scope as the handle and the
   record. The casts to void are for expressions that leave one or both unused. The conversion to
   double follows the type of the expression: an unsigned 32-bit 0xFFFFFFFF becomes 4294967295.0,
   while a signed -1 would become -1.0 and fail its row. */
#define VALUE(name, expr)                                  \
    static double name(zarn_handle_t *h, qim_error_t *e) { \
        (void)h;                                           \
        (void)e;                                           \
        return (double)(expr);                             \
    }
#define TEXT(name, expr)                                        \
    static const char *name(zarn_handle_t *h, qim_error_t *e) { \
        (void)h;                                                \
        (void)e;                                                \
        return (expr);                                          \
    }

/* An operation create that must leave *out untouched. */
#define CREATE_UNTOUCHED(name, create_call)                 \
    static double name(zarn_handle_t *h, qim_error_t *e) {  \
        zarn_handle_t *out = untouched;                     \
        (void)h;                                            \
        const qim_error_code_t code = (create_call);        \
        return out == untouched ? (double)code : OUT_WRONG; \
    }
/* A create that must set *out to null on failure. */
#define CREATE_NULLED(name, create_call)                   \
    static double name(zarn_handle_t *h, qim_error_t *e) { \
        zarn_handle_t *out = untouched;                    \
        (void)h;                                           \
        const qim_error_code_t code = (create_call);       \
        return out == NULL ? (double)code : OUT_WRONG;     \
    }

/* Attach and detach. */
VALUE(attach_set_scan_mode_2, zarn_kiv_attach_set_scan_mode(h, 2, e))
VALUE(attach_set_scan_mode_7, zarn_kiv_attach_set_scan_mode(h, 7, e))
VALUE(attach_set_scan_mode_max, zarn_kiv_attach_set_scan_mode(h, 0xFFFFFFFFu, e))
VALUE(attach_scan_mode, zarn_kiv_attach_scan_mode(h, e))
VALUE(attach_has_scan_mode, zarn_kiv_attach_has_scan_mode(h, e))
VALUE(attach_set_auto_online_0, zarn_kiv_attach_set_auto_online_all_vsu(h, 0, e))
VALUE(detach_set_force_1, zarn_kiv_detach_set_force(h, 1, e))
CREATE_UNTOUCHED(attach_create_untouched, zarn_kiv_attach_create(h, &out, e))
CREATE_UNTOUCHED(detach_create_untouched, zarn_kiv_detach_create(h, &out, e))
CREATE_UNTOUCHED(format_create_untouched, zarn_kiv_format_create(h, &out, e))
CREATE_UNTOUCHED(sure_erase_create_untouched, zarn_kiv_sure_erase_create(h, &out, e))
CREATE_NULLED(factory_create_nulled, zarn_vsu_factory_create(h, &out, e))

/* Format. */
VALUE(format_validate, zarn_kiv_format_validate(h, e))
VALUE(format_size_mode, zarn_kiv_format_size_mode(h, e))
VALUE(format_eb_index_type, zarn_kiv_format_eb_index_type(h, e))
VALUE(format_size_pct, zarn_kiv_format_size_pct(h, e))
VALUE(format_min_sector, zarn_kiv_format_min_sector_size_bytes(h, e))
VALUE(format_max_sector, zarn_kiv_format_max_sector_size_bytes(h, e))
VALUE(format_sparse, zarn_kiv_format_sparse_min_required_sectors(h, e))
VALUE(format_has_sparse, zarn_kiv_format_has_sparse_min_required_sectors(h, e))
VALUE(format_set_sparse_1, zarn_kiv_format_set_sparse_min_required_sectors(h, 1, e))
VALUE(format_set_size_below_1g, zarn_kiv_format_set_size_bytes(h, 999999936ull, e))
/* The minimum is compared in single precision: this size rounds up to 1 GB. */
VALUE(format_set_size_rounds_to_1g, zarn_kiv_format_set_size_bytes(h, 999999968ull, e))
VALUE(format_size_bytes, zarn_kiv_format_size_bytes(h, e))
VALUE(format_set_size_pct_250, zarn_kiv_format_set_size_pct(h, 250, e))
VALUE(format_set_target_1, zarn_kiv_format_set_target(h, 1, e))

/* Sure-erase. */
VALUE(sure_erase_purge, zarn_kiv_sure_erase_purge(h, e))
VALUE(sure_erase_make_inoperable, zarn_kiv_sure_erase_make_inoperable(h, e))
VALUE(sure_erase_default_format, zarn_kiv_sure_erase_default_format_parameters(h, e))
VALUE(sure_erase_has_purge, zarn_kiv_sure_erase_has_purge(h, e))
VALUE(sure_erase_has_make_inoperable, zarn_kiv_sure_erase_has_make_inoperable(h, e))
VALUE(sure_erase_has_default_format, zarn_kiv_sure_erase_has_default_format_parameters(h, e))
VALUE(sure_erase_set_purge_5, zarn_kiv_sure_erase_set_purge(h, 5, e))
VALUE(sure_erase_set_make_inoperable_1, zarn_kiv_sure_erase_set_make_inoperable(h, 1, e))
static int report_bytes[4] = {0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A};
/* Takes the code of a report call as its argument, so the call has finished before the loop looks
   at the array. If a word differs from the pattern, the answer is 9999 in place of the code and
   the row fails. The array is not filled again between rows, so a write by one call would also
   show in the later report rows. */
static double report_untouched(qim_error_code_t code) {
    for (size_t i = 0; i < sizeof report_bytes / sizeof report_bytes[0]; ++i) {
        if (report_bytes[i] != 0x5A5A5A5A) {
            return OUT_WRONG;
        }
    }
    return (double)code;
}
VALUE(sure_erase_read_report, report_untouched(zarn_kiv_sure_erase_read_report(h, report_bytes, e)))
VALUE(sure_erase_free_report, report_untouched(zarn_kiv_sure_erase_free_report(h, report_bytes, e)))

/* Update. */
VALUE(update_validate, zarn_kiv_update_validate(h, e))
VALUE(update_set_pretend_1, zarn_kiv_update_set_pretend(h, 1, e))
VALUE(update_fpga_result, zarn_kiv_update_fpga_result(h, e))
/* The card's current firmware version, read at creation. */
VALUE(update_before_major_is_card, zarn_kiv_update_fw_before_major_ver(h, e) ==
                                       zarn_fw_current_major_ver(fixture[H_DEVICE], NULL))
VALUE(update_before_revision_is_card,
      zarn_kiv_update_fw_before_revision(h, e) == zarn_fw_current_revision(fixture[H_DEVICE], NULL))
TEXT(update_controller_after_ver, zarn_kiv_update_controller_after_ver(h, e))
VALUE(update_has_fpga_result, zarn_kiv_update_has_fpga_result(h, e))
TEXT(update_part_number, zarn_kiv_update_part_number(h, e))
VALUE(update_has_optrom_result, zarn_kiv_update_has_optrom_result(h, e))
VALUE(update_set_vc_convert_2, zarn_kiv_update_set_virtual_controller_convert(h, 2, e))
VALUE(update_set_vc_convert_1, zarn_kiv_update_set_virtual_controller_convert(h, 1, e))
VALUE(update_set_optrom_arch_1, zarn_kiv_update_set_optrom_arch(h, 1, e))
VALUE(update_set_program_version_1, zarn_kiv_update_set_program_version(h, 1, e))
VALUE(update_set_attached_1, zarn_kiv_update_set_attached_update_enabled(h, 1, e))
VALUE(update_set_bypass_1, zarn_kiv_update_set_bypass_check(h, 1, e))
VALUE(update_set_program_optrom_0, zarn_kiv_update_set_program_optrom(h, 0, e))
CREATE_NULLED(update_create_missing_tpk,
              zarn_kiv_update_create_from_tpk(h, "/nonexistent/kinds_client.tpk", &out, e))

/* Operations. */
VALUE(op_start, zarn_op_start(h, e))
VALUE(op_wait, zarn_op_wait_for_result(h, e))
VALUE(op_progress, zarn_op_get_progress_percent(h))
VALUE(op_is_running, zarn_op_is_running(h))

/* Media event log. */
static double mel_write_to_xml_expect_null(zarn_handle_t *h, qim_error_t *e) {
    /* The preset is a marker address that is compared and not read. A refused write may leave it
       or store null, so both pass; another pointer gives 9999. */
    char *text = (char *)untouched;
    const qim_error_code_t code = zarn_kiv_mel_write_to_xml(h, &text, e);
    /* A refused call hands out no text. */
    return text == (char *)untouched || text == NULL ? (double)code : OUT_WRONG;
}
VALUE(mel_read_from_xml_null, zarn_kiv_mel_read_from_xml(h, NULL, e))
VALUE(mel_read_from_kiv_device, zarn_kiv_mel_read_from_kiv(h, fixture[H_DEVICE], e))
VALUE(mel_write_to_kiv_device, zarn_kiv_mel_write_to_kiv(h, fixture[H_DEVICE], e))
VALUE(mel_set_pretty_print_7, zarn_kiv_mel_set_pretty_print(h, 7, e))
VALUE(mel_set_persist_1, zarn_kiv_mel_set_persist_to_device(h, 1, e))
VALUE(mel_set_ignore_1, zarn_kiv_mel_set_ignore_incompatibility(h, 1, e))

/* VSU factory. */
VALUE(factory_set_sector_513, zarn_vsu_factory_set_sector_size_bytes(h, 513, e))
VALUE(factory_set_sector_512, zarn_vsu_factory_set_sector_size_bytes(h, 512, e))
VALUE(factory_set_logical_1000, zarn_vsu_factory_set_logical_sector_count(h, 1000000, e))
VALUE(factory_set_uid,
      zarn_vsu_factory_set_persistent_uid(h, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", e))
CREATE_NULLED(factory_execute_nulled, zarn_vsu_factory_execute(h, &out, e))

/* Driver lock. */
static double lock_acquire_unwritten(zarn_handle_t *h, qim_error_t *e) {
    /* Starts true so that a refused call which stored false would be noticed: the wrapper then
       answers 9999 in place of the code. The row that uses it passes a format handle and expects
       code 1. */
    bool acquired = true;
    const qim_error_code_t code = zarn_kiv_ioctl_lock_acquire(h, &acquired, e);
    return acquired ? (double)code : OUT_WRONG;
}
static double lock_query_unwritten(zarn_handle_t *h, qim_error_t *e) {
    bool locked = true;
    const qim_error_code_t code = zarn_kiv_ioctl_lock_query(h, &locked, e);
    return locked ? (double)code : OUT_WRONG;
}
VALUE(lock_release, zarn_kiv_ioctl_lock_release(h, e))
VALUE(lock_clear, zarn_kiv_ioctl_lock_clear_lock(h, e))
VALUE(lock_owner_pid, zarn_kiv_ioctl_lock_owner_pid(h, e))
VALUE(lock_has_owner_pid, zarn_kiv_ioctl_lock_has_owner_pid(h, e))

/* Host and cluster. */
VALUE(host_driver_loaded, zarn_driver_loaded(h, e))
VALUE(host_has_driver_loaded, zarn_has_driver_loaded(h, e))
VALUE(host_ram_total_physical, zarn_ram_total_physical_bytes(h, e))
VALUE(host_has_ram_available_kernel, zarn_has_ram_available_kernel_bytes(h, e))
VALUE(host_is_cluster_master, zarn_is_cluster_master(h, e))
VALUE(host_set_trim_enabled, zarn_set_trim_enabled(h, true, e))
VALUE(host_trim_enabled, zarn_trim_enabled(h, e))
VALUE(host_has_trim_enabled, zarn_has_trim_enabled(h, e))
TEXT(cluster_name, zarn_cluster_name(h, e))
VALUE(cluster_has_name, zarn_has_cluster_name(h, e))
CREATE_UNTOUCHED(cluster_create, zarn_create_cluster_handle(&out, e))

/* Adapter and register-access kinds. */
VALUE(adapter_power_limit, zarn_power_limit_watts(h, e))
VALUE(adapter_has_power_limit, zarn_has_power_limit_watts(h, e))
VALUE(adapter_power_monitor, zarn_power_monitor_enabled(h, e))
VALUE(compare_adapter_same, zarn_compare_adapter(h, h))
/* The sign of strcmp: a readable serial number orders after the empty one. */
VALUE(compare_adapter_with_host, (zarn_compare_adapter(h, fixture[H_HOST]) > 0) -
                                     (zarn_compare_adapter(h, fixture[H_HOST]) < 0))
CREATE_NULLED(csr_kiv_by_text, zarn_csr_kiv_create_by_pci_addr_str("0000:05:00.0", &out, e))
CREATE_NULLED(csr_kiv_by_copy, zarn_csr_kiv_create_by_copy(h, &out, e))
CREATE_NULLED(csr_kiv_by_addr, zarn_csr_kiv_create_by_pci_addr(0, 5, 0, 0, &out, e))
CREATE_NULLED(csr_adapter_create, zarn_csr_adapter_create(h, &out, e))
static double csr_kiv_iterate_empty(zarn_handle_t *h, qim_error_t *e) {
    /* A walk starts from a null cursor. The expected answer is 0, an empty walk with code 0, and
       the cursor must still be null at its end, or the wrapper answers 9999. */
    zarn_handle_t *cursor = NULL;
    (void)h;
    const bool more = zarn_csr_kiv_iterate(&cursor, true, e);
    return cursor == NULL ? (double)more : OUT_WRONG;
}

/* Firmware archives. */
TEXT(entry_type_name, zarn_type_name(h, e))
VALUE(entry_has_type_name, zarn_has_type_name(h, e))
VALUE(entry_has_part_number, zarn_has_part_number(h, e))
VALUE(entry_has_file_name, zarn_has_file_name(h, e))
TEXT(entry_part_number, zarn_part_number(h, e))
TEXT(archive_version, zarn_version(h, e))
VALUE(archive_has_version, zarn_has_version(h, e))
VALUE(archive_release_year, zarn_release_year(h, e))
VALUE(archive_has_release_day, zarn_has_release_day(h, e))
static char not_a_zip_path[512];
CREATE_UNTOUCHED(archive_create_null_path, zarn_create_fw_archive_handle(NULL, &out, e))
CREATE_UNTOUCHED(archive_create_missing,
                 zarn_create_fw_archive_handle("/nonexistent/x.tpk", &out, e))
CREATE_UNTOUCHED(archive_create_not_zip, zarn_create_fw_archive_handle(not_a_zip_path, &out, e))
VALUE(archive_create_null_out, zarn_create_fw_archive_handle("/nonexistent/x.tpk", NULL, e))
VALUE(entry_create_null_out, zarn_create_fw_archive_entry("P1", 0, 0, NULL, e))
static double archive_iterate_first(zarn_handle_t *h, qim_error_t *e) {
    zarn_handle_t *cursor = NULL;
    const bool more = zarn_fw_archive_entry_iterate(h, &cursor, true, e);
    return cursor == NULL ? (double)more : OUT_WRONG;
}

/* Firmware archives written by the client: a stored (uncompressed) zip file. */
struct member {
    /* One file of an archive. Both texts end at their first zero byte, since write_zip measures
       them with strlen, so the data has to be text. */
    const char *name;
    const char *data;
};

/* Zip fields are stored low byte first, whatever the byte order of the host. For 0x4b50 this
   writes 0x50 and then 0x4B. */
static void put16(FILE *f, unsigned v) {
    fputc((int)(v & 0xFF), f);
    fputc((int)((v >> 8) & 0xFF), f);
}
/* The low half goes first, so 0x04034b50 becomes the bytes 50 4B 03 04. The masks also drop bits
   above 32, which unsigned long has on some platforms. */
static void put32(FILE *f, unsigned long v) {
    put16(f, (unsigned)(v & 0xFFFF));
    put16(f, (unsigned)((v >> 16) & 0xFFFF));
}

/* Writes the three parts of a zip file in order: a local header with name and data for each
   member, then a central directory that repeats the headers with their positions, then an end
   record that locates the directory. Readers start from the end record, so the counts, sizes and
   offsets have to agree exactly. A file that cannot be created ends the process with status 2, as
   the later checks need it. */
static void write_zip(const char *path, const struct member *members, size_t count) {
    FILE *f = fopen(path, "wb");
    if (f == NULL) {
        perror(path);
        exit(2);
    }
    /* Filled by the first loop and used by the second, so the directory repeats the same values.
       Eight slots bound count at 8; the callers pass 2 and 4. */
    unsigned long offsets[8];
    unsigned long crcs[8];
    for (size_t i = 0; i < count; ++i) {
        const size_t name_len = strlen(members[i].name);
        const size_t data_len = strlen(members[i].data);
        /* Taken before the header is written, because the directory must point at the header's
           first byte. In general_only.tpk, INFO starts at 0 and takes a 30-byte header, 4 bytes of
           name and 37 bytes of data, so ctrl.bin starts at 71. */
        offsets[i] = (unsigned long)ftell(f);
        /* 0 is zlib's start value for a CRC. Since the data is stored as it is, the checksum
           covers the same bytes that fwrite puts in the file below. */
        crcs[i] = crc32(0L, (const Bytef *)members[i].data, (uInt)data_len);
        put32(f, 0x04034b50ul);
        put16(f, 10);   /* version needed */
        put16(f, 0);    /* flags */
        put16(f, 0);    /* stored */
        put16(f, 0);    /* time */
        /* Zip dates pack the years since 1980 in 7 bits, the month in 4 and the day in 5. 0x21 is
           0, 1 and 1; a plain 0 would mean month 0 and day 0. */
        put16(f, 0x21); /* date: 1980-01-01 */
        put32(f, crcs[i]);
        /* Compressed and uncompressed size, in this order. They are equal because method 0 stores
           the data without compression. */
        put32(f, (unsigned long)data_len);
        put32(f, (unsigned long)data_len);
        put16(f, (unsigned)name_len);
        put16(f, 0);
        fwrite(members[i].name, 1, name_len, f);
        fwrite(members[i].data, 1, data_len, f);
    }
    /* The end of the last member is where the directory begins: 71 + 30 + 8 + 16 = 125 in
       general_only.tpk. */
    const unsigned long directory = (unsigned long)ftell(f);
    for (size_t i = 0; i < count; ++i) {
        const size_t name_len = strlen(members[i].name);
        const size_t data_len = strlen(members[i].data);
        /* Signature of a directory entry. The next two values are the version that made the
           archive and the version needed to read it. From the needed version on, the fields repeat
           the local header up to the extra length. */
        put32(f, 0x02014b50ul);
        put16(f, 20);
        put16(f, 10);
        put16(f, 0);
        put16(f, 0);
        put16(f, 0);
        put16(f, 0x21);
        put32(f, crcs[i]);
        put32(f, (unsigned long)data_len);
        put32(f, (unsigned long)data_len);
        put16(f, (unsigned)name_len);
        put16(f, 0); /* extra */
        put16(f, 0); /* comment */
        put16(f, 0); /* disk */
        put16(f, 0); /* internal attributes */
        put32(f, 0); /* external attributes */
        put32(f, offsets[i]);
        fwrite(members[i].name, 1, name_len, f);
    }
    /* Measured before the end record is written, so it covers the directory alone. An entry takes
       46 bytes plus its name: 50 + 54 = 104 for the two members of general_only.tpk. */
    const unsigned long directory_size = (unsigned long)ftell(f) - directory;
    put32(f, 0x06054b50ul);
    put16(f, 0);
    put16(f, 0);
    put16(f, (unsigned)count);
    put16(f, (unsigned)count);
    put32(f, directory_size);
    put32(f, directory);
    /* No archive comment, so the file ends here and a reader finds the end record in the last 22
       bytes. */
    put16(f, 0);
    fclose(f);
}

/* Filled by write_archives, read by the fixtures and checks, and used once more by main to remove
   the files. snprintf bounds each path to 511 characters. */
static char general_only_path[512];
static char two_sections_path[512];

/* Makes the two archives in the scratch directory. It must run before make_fixtures, which opens
   two_sections.tpk for the archive and the update handle. The INFO member lists what the archive
   offers, and the other members are image files it names. */
static void write_archives(const char *dir) {
    snprintf(general_only_path, sizeof general_only_path, "%s/general_only.tpk", dir);
    snprintf(two_sections_path, sizeof two_sections_path, "%s/two_sections.tpk", dir);
    /* A section named general that names an image file. check_archive_walks expects no entry from
       it although ctrl.bin is present. */
    const struct member general_only[] = {{"INFO", "[general]\nformat = 2\nfile = ctrl.bin\n"},
                                          {"ctrl.bin", "controller image"}};
    write_zip(general_only_path, general_only, 2);
    /* P1 names a controller and an option-ROM image that the archive holds, and an SMP
     * image that it lacks; P2 an SMP image. */
    const struct member two_sections[] = {
        {"INFO",
         "[general]\nformat = 2\n\n[P1]\nfile = ctrl.bin\nversion = 7.1.17.116341\n"
         "avrfile = missing.bin\navrversion = 1.0.0.0\n"
         "optromfile = uefi.bin\noptromversion = 4.2.7\n\n"
         "[P2]\navrfile = smp.bin\navrversion = 2.0.1.0\n"},
        {"ctrl.bin", "controller image"},
        {"uefi.bin", "option rom image"},
        {"smp.bin", "smp image"}};
    /* Of the four images named in INFO, missing.bin is not among the members. The walk is
       therefore expected to give three entries: two for P1 and one for P2. */
    write_zip(two_sections_path, two_sections, 4);
}

/* Storage-object kinds. */
static double walk_kind(bool (*iterate)(zarn_handle_t **, bool, qim_error_t *), qim_error_t *e) {
    /* Takes the walk function as a parameter, because the disk, RAID and pool walks have the same
       signature. It makes one step, which is enough here: the expected answer is false with a null
       cursor and code 0. */
    zarn_handle_t *cursor = NULL;
    const bool more = iterate(&cursor, true, e);
    return cursor == NULL ? (double)more : OUT_WRONG;
}
VALUE(disk_iterate, walk_kind(zarn_disk_iterate, e))
VALUE(raid_iterate, walk_kind(zarn_raid_iterate, e))
VALUE(pool_iterate, walk_kind(zarn_pool_iterate, e))
static double related_walk(bool (*iterate)(zarn_handle_t *, zarn_handle_t **, bool, qim_error_t *),
                           zarn_handle_t *parent, qim_error_t *e) {
    /* Like walk_kind, with a parent handle from the row. The rows pass a null or foreign parent
       and expect false with code 1, and the cursor must not have received a handle. */
    zarn_handle_t *cursor = NULL;
    const bool more = iterate(parent, &cursor, true, e);
    return cursor == NULL ? (double)more : OUT_WRONG;
}
VALUE(extent_used_by_raid, related_walk(zarn_extent_iterate_used_by_raid, h, e))
VALUE(extent_allocated_from_raid, related_walk(zarn_extent_iterate_allocated_from_raid, h, e))
VALUE(extent_allocated_from_disk, related_walk(zarn_extent_iterate_allocated_from_disk, h, e))
VALUE(extent_used_by_pool, related_walk(zarn_extent_iterate_used_by_pool, h, e))
VALUE(pool_volume_from_pool, related_walk(zarn_pool_volume_iterate_from_pool, h, e))
VALUE(is_extent, zarn_is_extent(h, NULL))
VALUE(is_disk, zarn_is_disk(h, NULL))
VALUE(is_raid, zarn_is_raid(h, NULL))
VALUE(is_pool_volume, zarn_is_pool_volume(h, NULL))
VALUE(is_pool, zarn_is_pool(h, NULL))
VALUE(pool_recache_60, zarn_pool_set_recache_interval_seconds(60, e))
VALUE(pool_cache_file, zarn_pool_set_cache_file_enabled(true, e))
VALUE(pool_immediate, zarn_pool_set_immediate_recache(e))
VALUE(pool_volume_recache_60, zarn_pool_volume_set_recache_interval_seconds(60, e))
VALUE(file_system_recache_60, zarn_file_system_set_recache_interval_seconds(60, e))
VALUE(file_system_cache_file, zarn_file_system_set_cache_file_enabled(false, e))
VALUE(file_system_immediate, zarn_file_system_set_immediate_recache(e))
CREATE_UNTOUCHED(file_system_from_extent, zarn_file_system_create_handle_from_extent(h, &out, e))
CREATE_UNTOUCHED(file_system_from_pool_volume,
                 zarn_file_system_create_handle_from_pool_volume(h, &out, e))
CREATE_UNTOUCHED(disk_by_copy, zarn_disk_create_by_copy(h, &out, e))
CREATE_UNTOUCHED(extent_by_copy, zarn_extent_create_by_copy(h, &out, e))
CREATE_UNTOUCHED(raid_by_copy, zarn_raid_create_by_copy(h, &out, e))
CREATE_UNTOUCHED(pool_volume_by_copy, zarn_pool_volume_create_by_copy(h, &out, e))
static double mount_points_of(zarn_handle_t *h, qim_error_t *e) {
    /* Both out-values get a preset, so a refused call that wrote just the pointer or just the
       count is noticed. The 77 differs from the 0 of an empty list. */
    char **points = (char **)untouched;
    uint16_t count = 77;
    const qim_error_code_t code = zarn_file_system_mount_points(h, &points, &count, e);
    return points == (char **)untouched && count == 77 ? (double)code : OUT_WRONG;
}
VALUE(compare_disk_same, zarn_compare_disk(h, h))
VALUE(compare_raid_null_first, (zarn_compare_raid(NULL, h) > 0) - (zarn_compare_raid(NULL, h) < 0))
/* Kind tests take any pointer and read none. */
VALUE(is_extent_not_a_handle, zarn_is_extent(untouched, untouched))
CREATE_UNTOUCHED(disk_by_path, zarn_disk_create_handle_by_path(&out, e, 7))
CREATE_UNTOUCHED(extent_by_path, zarn_extent_create_handle_by_path(&out, 1, e, 2))
CREATE_UNTOUCHED(raid_by_path, zarn_raid_create_handle_by_path(&out, e, 7))
CREATE_UNTOUCHED(pool_volume_by_path, zarn_pool_volume_create_handle_by_path(&out, e, 7))
CREATE_UNTOUCHED(pool_by_path, zarn_pool_create_handle_by_path(&out, e, 7))
VALUE(compare_pool_without_uids, zarn_compare_pool(h, fixture[H_ENTRY]))
/* The sign of strcmp: a readable uid orders after the empty one. */
VALUE(compare_extent_with_device, (zarn_compare_extent(h, fixture[H_DEVICE]) > 0) -
                                      (zarn_compare_extent(h, fixture[H_DEVICE]) < 0))
VALUE(compare_adapter_null_null, zarn_compare_adapter(NULL, NULL))
VALUE(storage_used_by, zarn_storage_used_by(h, e))
VALUE(is_kiv_attr, zarn_is_kiv(h, e))

#define ROW(what_, call_, on_, value_, code_, message_) \
    { what_, call_, NULL, on_, value_, NULL, code_, message_ }
#define TROW(what_, call_, on_, answer_, code_, message_) \
    { what_, NULL, call_, on_, 0.0, answer_, code_, message_ }

static const char invalid_handle[] = "Invalid handle.";
/* These texts are compared with strcmp, so the final full stop counts. In the tables each goes
   with one code: other_kind with 20, not_implemented with 18, not_supported with 15 and
   invalid_input with 36. */
static const char other_kind[] = "The object does not support this interface method.";
static const char not_implemented[] = "This capability is not currently implemented.";
static const char not_supported[] = "Not supported on current OS.";
static const char invalid_input[] = "Invalid input.";

/* With the library locked (zarn_init with access code 0). */
static const struct call_case locked_cases[] = {
    /* attach and detach */
    ROW("attach create of a null device", attach_create_untouched, H_NULL, 1, 1, invalid_handle),
    ROW("attach create of a host", attach_create_untouched, H_HOST, 1, 1, invalid_handle),
    ROW("detach create of an attach handle", detach_create_untouched, H_ATTACH, 1, 1,
        invalid_handle),
    ROW("fresh scan mode", attach_scan_mode, H_ATTACH, 0, 0, ""),
    ROW("scan mode has a value", attach_has_scan_mode, H_ATTACH, 1, 0, ""),
    ROW("set scan mode 2", attach_set_scan_mode_2, H_ATTACH, 0, 0, ""),
    ROW("scan mode after set 2", attach_scan_mode, H_ATTACH, 2, 0, ""),
    ROW("set scan mode 7 is stored", attach_set_scan_mode_7, H_ATTACH, 0, 0, ""),
    ROW("scan mode after set 7", attach_scan_mode, H_ATTACH, 7, 0, ""),
    ROW("set scan mode 2^32-1", attach_set_scan_mode_max, H_ATTACH, 0, 0, ""),
    ROW("scan mode widened, not sign-extended", attach_scan_mode, H_ATTACH, 4294967295.0, 0, ""),
    ROW("set scan mode on a null handle", attach_set_scan_mode_2, H_NULL, 1, 1, invalid_handle),
    ROW("set scan mode on a detach handle", attach_set_scan_mode_2, H_DETACH, 20, 20, other_kind),
    ROW("scan mode of a null handle", attach_scan_mode, H_NULL, 0, 1, invalid_handle),
    ROW("scan mode of a format handle", attach_scan_mode, H_FORMAT, 0, 20, other_kind),
    ROW("has scan mode on a detach handle", attach_has_scan_mode, H_DETACH, 0, 20, other_kind),
    ROW("has scan mode on a null handle", attach_has_scan_mode, H_NULL, 0, 1, invalid_handle),
    ROW("auto online locked", attach_set_auto_online_0, H_ATTACH, 17, 17,
        "auto_online_all_vsu is not available."),
    ROW("detach force", detach_set_force_1, H_DETACH, 0, 0, ""),
    ROW("detach force on an attach handle", detach_set_force_1, H_ATTACH, 20, 20, other_kind),
    ROW("scan mode unchanged by the refused force", attach_scan_mode, H_ATTACH, 4294967295.0, 0,
        ""),

    /* format */
    ROW("format create of a null device", format_create_untouched, H_NULL, 1, 1, invalid_handle),
    ROW("format validate of an attach handle", format_validate, H_ATTACH, 1, 1, invalid_handle),
    ROW("format validate of a null handle", format_validate, H_NULL, 1, 1, invalid_handle),
    ROW("fresh size mode", format_size_mode, H_FORMAT, 10, 0, ""),
    ROW("fresh eb index type", format_eb_index_type, H_FORMAT, 1, 0, ""),
    ROW("fresh size pct", format_size_pct, H_FORMAT, 100, 0, ""),
    ROW("min sector size", format_min_sector, H_FORMAT, 512, 0, ""),
    ROW("max sector size", format_max_sector, H_FORMAT, 512, 0, ""),
    ROW("size mode of a sure-erase handle", format_size_mode, H_SURE_ERASE, 0, 20, other_kind),
    ROW("sparse min locked", format_sparse, H_FORMAT, 0, 17,
        "sparse_min_required_sectors is not available."),
    ROW("has sparse min locked", format_has_sparse, H_FORMAT, 0, 17,
        "sparse_min_required_sectors is not available."),
    ROW("set sparse min locked", format_set_sparse_1, H_FORMAT, 17, 17,
        "sparse_min_required_sectors is not available."),
    ROW("size below 10^9 bytes", format_set_size_below_1g, H_FORMAT, 40, 40,
        "Minimum format size is 1 GByte.  Try again, specifying a larger format size."),
    ROW("percent unit kept after the refused size", format_size_pct, H_FORMAT, 100, 0, ""),
    ROW("size that rounds to 1 GB", format_set_size_rounds_to_1g, H_FORMAT, 0, 0, ""),
    ROW("size in bytes after the set", format_size_bytes, H_FORMAT, 999999968.0, 0, ""),
    ROW("size pct 250 unchecked", format_set_size_pct_250, H_FORMAT, 0, 0, ""),
    ROW("size pct after 250", format_size_pct, H_FORMAT, 250, 0, ""),
    ROW("format target on a null handle", format_set_target_1, H_NULL, 1, 1, invalid_handle),
    ROW("format target on a detach handle", format_set_target_1, H_DETACH, 20, 20, other_kind),

    /* sure-erase */
    ROW("sure-erase create of a null device", sure_erase_create_untouched, H_NULL, 1, 1,
        invalid_handle),
    ROW("fresh purge", sure_erase_purge, H_SURE_ERASE, 0, 0, ""),
    ROW("fresh make inoperable", sure_erase_make_inoperable, H_SURE_ERASE, 0, 0, ""),
    ROW("fresh default format parameters", sure_erase_default_format, H_SURE_ERASE, 0, 0, ""),
    ROW("has purge", sure_erase_has_purge, H_SURE_ERASE, 1, 0, ""),
    ROW("has make inoperable", sure_erase_has_make_inoperable, H_SURE_ERASE, 1, 0, ""),
    ROW("has default format parameters", sure_erase_has_default_format, H_SURE_ERASE, 1, 0, ""),
    ROW("set purge 5", sure_erase_set_purge_5, H_SURE_ERASE, 0, 0, ""),
    ROW("purge stored unchanged", sure_erase_purge, H_SURE_ERASE, 5, 0, ""),
    ROW("make inoperable on a format handle", sure_erase_set_make_inoperable_1, H_FORMAT, 20, 20,
        other_kind),
    ROW("purge of a null handle", sure_erase_purge, H_NULL, 0, 1, invalid_handle),
    ROW("has purge of a null handle", sure_erase_has_purge, H_NULL, 0, 1, invalid_handle),
    ROW("read report", sure_erase_read_report, H_SURE_ERASE, 18, 18, not_implemented),
    ROW("free report", sure_erase_free_report, H_SURE_ERASE, 18, 18, not_implemented),
    ROW("read report of a format handle", sure_erase_read_report, H_FORMAT, 1, 1, invalid_handle),
    ROW("free report of a null handle", sure_erase_free_report, H_NULL, 1, 1, invalid_handle),
    ROW("free report of a log handle", sure_erase_free_report, H_MEL, 1, 1, invalid_handle),

    /* update */
    ROW("update from a missing archive", update_create_missing_tpk, H_DEVICE, 50, 50,
        "Invalid tpk path.  File not found."),
    ROW("update create of a null device", update_create_missing_tpk, H_NULL, 1, 1, invalid_handle),
    ROW("update validate of a null handle", update_validate, H_NULL, 1, 1, invalid_handle),
    ROW("update validate of a format handle", update_validate, H_FORMAT, 1, 1, invalid_handle),
    ROW("update pretend on a format handle", update_set_pretend_1, H_FORMAT, 20, 20, other_kind),
    ROW("update pretend on a null handle", update_set_pretend_1, H_NULL, 1, 1, invalid_handle),
    ROW("update fpga result of an attach handle", update_fpga_result, H_ATTACH, 0, 20, other_kind),
    ROW("update has fpga result of a null handle", update_has_fpga_result, H_NULL, 0, 1,
        invalid_handle),
    TROW("update part number of a null handle", update_part_number, H_NULL, "", 1, invalid_handle),
    ROW("update validate without firmware for the part", update_validate, H_UPDATE, 52, 52,
        "No firmware for part in the tpk file."),
    ROW("update fpga result before the run", update_fpga_result, H_UPDATE, 0, 0, ""),
    ROW("update card major version", update_before_major_is_card, H_UPDATE, 1, 0, ""),
    ROW("update card revision", update_before_revision_is_card, H_UPDATE, 1, 0, ""),
    TROW("update no plan for another part", update_controller_after_ver, H_UPDATE, "", 0, ""),
    ROW("update virtual controller convert 2", update_set_vc_convert_2, H_UPDATE, 15, 15,
        not_supported),
    ROW("update optrom arch", update_set_optrom_arch_1, H_UPDATE, 5, 5,
        "Attribute 185 is not settable for object kiv_update."),
    ROW("update program version locked", update_set_program_version_1, H_UPDATE, 17, 17,
        "program_version is not available."),
    ROW("update attached update locked", update_set_attached_1, H_UPDATE, 17, 17,
        "attached_update_enabled is not available."),
    ROW("update pretend", update_set_pretend_1, H_UPDATE, 0, 0, ""),
    ROW("update bypass check", update_set_bypass_1, H_UPDATE, 0, 0, ""),
    ROW("update validate after the setters", update_validate, H_UPDATE, 52, 52,
        "No firmware for part in the tpk file."),

    /* operation calls on handles that are no operations */
    ROW("op start of a null handle", op_start, H_NULL, 1, 1, invalid_handle),
    ROW("op start of a log handle", op_start, H_MEL, 1, 1, invalid_handle),
    ROW("op start of a device handle", op_start, H_DEVICE, 1, 1, invalid_handle),
    ROW("op wait of a host handle", op_wait, H_HOST, 1, 1, invalid_handle),
    ROW("op wait of a null handle", op_wait, H_NULL, 1, 1, invalid_handle),
    ROW("op progress of a null handle", op_progress, H_NULL, 0, KEEPS_RECORD, NULL),
    ROW("op progress of a lock handle", op_progress, H_LOCK, 0, KEEPS_RECORD, NULL),
    ROW("op running of a device handle", op_is_running, H_DEVICE, 0, KEEPS_RECORD, NULL),
    ROW("op wait of a created attach handle", op_wait, H_ATTACH, 0, 0, ""),
    ROW("op progress of a created detach handle", op_progress, H_DETACH, 0, KEEPS_RECORD, NULL),

    /* media event log */
    ROW("write to xml of an empty log", mel_write_to_xml_expect_null, H_MEL, 36, 36, invalid_input),
    ROW("write to xml of a null handle", mel_write_to_xml_expect_null, H_NULL, 1, 1,
        invalid_handle),
    ROW("write to xml of an attach handle", mel_write_to_xml_expect_null, H_ATTACH, 1, 1,
        invalid_handle),
    ROW("write to a card of an empty log", mel_write_to_kiv_device, H_MEL, 36, 36, invalid_input),
    ROW("read from xml of a null handle", mel_read_from_xml_null, H_NULL, 1, 1, invalid_handle),
    ROW("read from a card of a factory", mel_read_from_kiv_device, H_FACTORY, 1, 1, invalid_handle),
    ROW("pretty print locked", mel_set_pretty_print_7, H_MEL, 17, 17,
        "pretty_print is not available."),
    ROW("persist locked", mel_set_persist_1, H_MEL, 17, 17, "persist_to_device is not available."),
    ROW("ignore incompatibility locked", mel_set_ignore_1, H_MEL, 17, 17,
        "ignore_incompatibility is not available."),
    ROW("pretty print on an attach handle", mel_set_pretty_print_7, H_ATTACH, 20, 20, other_kind),
    ROW("pretty print on a null handle", mel_set_pretty_print_7, H_NULL, 1, 1, invalid_handle),

    /* VSU factory */
    ROW("factory create of a null device", factory_create_nulled, H_NULL, 1, 1, invalid_handle),
    ROW("factory create of a host", factory_create_nulled, H_HOST, 1, 1, invalid_handle),
    ROW("factory sector size locked", factory_set_sector_512, H_FACTORY, 17, 17,
        "sector_size_bytes is not available."),
    ROW("factory uid locked", factory_set_uid, H_FACTORY, 17, 17,
        "persistent_uid is not available."),
    ROW("factory logical count on a log handle", factory_set_logical_1000, H_MEL, 20, 20,
        other_kind),
    ROW("factory execute of an attach handle", factory_execute_nulled, H_ATTACH, 1, 1,
        invalid_handle),
    ROW("factory execute of a null handle", factory_execute_nulled, H_NULL, 1, 1, invalid_handle),

    /* driver lock */
    ROW("acquire on a format handle", lock_acquire_unwritten, H_FORMAT, 1, 1, invalid_handle),
    ROW("query on a null handle", lock_query_unwritten, H_NULL, 1, 1, invalid_handle),
    ROW("release on a device handle", lock_release, H_DEVICE, 1, 1, invalid_handle),
    ROW("clear on a null handle", lock_clear, H_NULL, 1, 1, invalid_handle),
    ROW("owner pid locked", lock_owner_pid, H_LOCK, 0, 17, "owner_pid is not available."),
    ROW("has owner pid locked", lock_has_owner_pid, H_LOCK, 0, 17, "owner_pid is not available."),
    ROW("owner pid of a null handle", lock_owner_pid, H_NULL, 0, 1, invalid_handle),
    ROW("owner pid of a host handle", lock_owner_pid, H_HOST, 0, 20, other_kind),

    /* host and cluster */
    ROW("driver loaded", host_driver_loaded, H_HOST, 1, 0, ""),
    ROW("has driver loaded", host_has_driver_loaded, H_HOST, 1, 0, ""),
    ROW("ram total physical", host_ram_total_physical, H_HOST, 0, 15, not_supported),
    ROW("ram total physical again", host_ram_total_physical, H_HOST, 0, 15, not_supported),
    ROW("has ram available kernel", host_has_ram_available_kernel, H_HOST, 0, 15, not_supported),
    ROW("is cluster master", host_is_cluster_master, H_HOST, 0, 15, not_supported),
    ROW("set trim enabled on a host", host_set_trim_enabled, H_HOST, 5, 5,
        "Attribute %u is not settable for object."),
    ROW("set trim enabled on a device", host_set_trim_enabled, H_DEVICE, 20, 20, other_kind),
    ROW("set trim enabled on a null handle", host_set_trim_enabled, H_NULL, 1, 1, invalid_handle),
    ROW("trim enabled after the refused set", host_trim_enabled, H_HOST, 0, 15, not_supported),
    ROW("trim enabled of a device", host_trim_enabled, H_DEVICE, 0, 20, other_kind),
    ROW("has trim enabled of a device", host_has_trim_enabled, H_DEVICE, 0, 20, other_kind),
    ROW("driver loaded of a null handle", host_driver_loaded, H_NULL, 0, 1, invalid_handle),
    ROW("cluster create", cluster_create, H_NULL, 15, 15, not_supported),
    TROW("cluster name of a null handle", cluster_name, H_NULL, "", 1, invalid_handle),
    TROW("cluster name of a host", cluster_name, H_HOST, "", 20, other_kind),
    ROW("has cluster name of a null handle", cluster_has_name, H_NULL, 0, 1, invalid_handle),

    /* adapter and register-access kinds */
    ROW("power limit of a device", adapter_power_limit, H_DEVICE, 0, 20, other_kind),
    ROW("has power limit of a device", adapter_has_power_limit, H_DEVICE, 0, 20, other_kind),
    ROW("power limit of a null handle", adapter_power_limit, H_NULL, 0, 1, invalid_handle),
    ROW("register-access device by text", csr_kiv_by_text, H_NULL, 15, 15, not_supported),
    ROW("register-access device by copy", csr_kiv_by_copy, H_DEVICE, 15, 15, not_supported),
    ROW("register-access device by address", csr_kiv_by_addr, H_NULL, 15, 15, not_supported),
    ROW("register-access adapter", csr_adapter_create, H_DEVICE, 15, 15, not_supported),
    ROW("register-access walk", csr_kiv_iterate_empty, H_NULL, 0, 0, ""),
    ROW("compare adapters null null", compare_adapter_null_null, H_NULL, 0, KEEPS_RECORD, NULL),
    ROW("power limit in watts", adapter_power_limit, H_ADAPTER, 55.0, 0, ""),
    ROW("has power limit", adapter_has_power_limit, H_ADAPTER, 1, 0, ""),
    ROW("power monitor enabled", adapter_power_monitor, H_ADAPTER, 1, 0, ""),
    ROW("compare an adapter with itself", compare_adapter_same, H_ADAPTER, 0, KEEPS_RECORD, NULL),
    ROW("compare an adapter with a host", compare_adapter_with_host, H_ADAPTER, 1, KEEPS_RECORD,
        NULL),

    /* firmware archives */
    ROW("archive of a null path", archive_create_null_path, H_NULL, 36, 36, invalid_input),
    ROW("archive with a null out", archive_create_null_out, H_NULL, 36, 36, invalid_input),
    ROW("archive of a missing path", archive_create_missing, H_NULL, 50, 50,
        "Invalid tpk path.  File not found."),
    ROW("archive of a file that is no zip", archive_create_not_zip, H_NULL, 51, 51,
        "Invalid tpk file."),
    ROW("entry with a null out", entry_create_null_out, H_NULL, 36, 36, invalid_input),
    ROW("iterate a null archive", archive_iterate_first, H_NULL, 0, 1, invalid_handle),
    ROW("iterate a device as archive", archive_iterate_first, H_DEVICE, 0, 1, invalid_handle),
    TROW("entry type name locked", entry_type_name, H_ENTRY, "", 17, "type_name is not available."),
    ROW("entry has type name locked", entry_has_type_name, H_ENTRY, 0, 17,
        "type_name is not available."),
    TROW("entry part number of a device", entry_part_number, H_DEVICE, "", 20, other_kind),
    TROW("entry part number of a null handle", entry_part_number, H_NULL, "", 1, invalid_handle),
    TROW("archive version locked", archive_version, H_ARCHIVE, "", 17, "version is not available."),
    ROW("archive has release day locked", archive_has_release_day, H_ARCHIVE, 0, 17,
        "release_day is not available."),
    TROW("entry part number of an archive", entry_part_number, H_ARCHIVE, "", 20, other_kind),

    /* storage-object kinds */
    ROW("disk walk", disk_iterate, H_NULL, 0, 0, ""),
    ROW("raid walk", raid_iterate, H_NULL, 0, 0, ""),
    ROW("pool walk", pool_iterate, H_NULL, 0, 0, ""),
    ROW("extents used by a null raid", extent_used_by_raid, H_NULL, 0, 1, invalid_handle),
    ROW("extents allocated from a device as raid", extent_allocated_from_raid, H_DEVICE, 0, 1,
        invalid_handle),
    ROW("extents allocated from a null disk", extent_allocated_from_disk, H_NULL, 0, 1,
        invalid_handle),
    ROW("extents used by a host as pool", extent_used_by_pool, H_HOST, 0, 1, invalid_handle),
    ROW("pool volumes of a null pool", pool_volume_from_pool, H_NULL, 0, 1, invalid_handle),
    ROW("is extent", is_extent, H_DEVICE, 0, KEEPS_RECORD, NULL),
    ROW("is disk", is_disk, H_NULL, 0, KEEPS_RECORD, NULL),
    ROW("is raid", is_raid, H_HOST, 0, KEEPS_RECORD, NULL),
    ROW("is pool volume", is_pool_volume, H_DEVICE, 0, KEEPS_RECORD, NULL),
    ROW("is pool", is_pool, H_DEVICE, 0, KEEPS_RECORD, NULL),
    ROW("is extent of a pointer that is no handle", is_extent_not_a_handle, H_NULL, 0, KEEPS_RECORD,
        NULL),
    ROW("disk by path", disk_by_path, H_NULL, 15, 15, not_supported),
    ROW("extent by path", extent_by_path, H_NULL, 15, 15, not_supported),
    ROW("raid by path", raid_by_path, H_NULL, 15, 15, not_supported),
    ROW("pool volume by path", pool_volume_by_path, H_NULL, 15, 15, not_supported),
    ROW("pool by path", pool_by_path, H_NULL, 15, 15, not_supported),
    ROW("compare a null handle with a device", compare_raid_null_first, H_DEVICE, -1, KEEPS_RECORD,
        NULL),
    ROW("pool recache interval", pool_recache_60, H_NULL, 0, 0, ""),
    ROW("pool cache file", pool_cache_file, H_NULL, 0, 0, ""),
    ROW("pool immediate recache", pool_immediate, H_NULL, 0, 0, ""),
    ROW("pool volume recache interval", pool_volume_recache_60, H_NULL, 0, 0, ""),
    ROW("file system recache interval", file_system_recache_60, H_NULL, 15, 15, not_supported),
    ROW("file system cache file", file_system_cache_file, H_NULL, 15, 15, not_supported),
    ROW("file system immediate recache", file_system_immediate, H_NULL, 15, 15, not_supported),
    ROW("file system from a null extent", file_system_from_extent, H_NULL, 1, 1, invalid_handle),
    ROW("file system from a device as pool volume", file_system_from_pool_volume, H_DEVICE, 1, 1,
        invalid_handle),
    ROW("disk copy of a device", disk_by_copy, H_DEVICE, 1, 1, invalid_handle),
    ROW("extent copy of a null handle", extent_by_copy, H_NULL, 1, 1, invalid_handle),
    ROW("raid copy of a host", raid_by_copy, H_HOST, 1, 1, invalid_handle),
    ROW("pool volume copy of a null handle", pool_volume_by_copy, H_NULL, 1, 1, invalid_handle),
    ROW("mount points of a null handle", mount_points_of, H_NULL, 1, 1, invalid_handle),
    ROW("mount points of a device", mount_points_of, H_DEVICE, 1, 1, invalid_handle),
    ROW("compare a handle with itself", compare_disk_same, H_DEVICE, 0, KEEPS_RECORD, NULL),
    ROW("compare two handles without uid", compare_pool_without_uids, H_HOST, 0, KEEPS_RECORD,
        NULL),
    ROW("compare no uid with a device uid", compare_extent_with_device, H_HOST, -1, KEEPS_RECORD,
        NULL),
    ROW("storage used by of a device", storage_used_by, H_DEVICE, 0, 20, other_kind),
    ROW("storage used by of a null handle", storage_used_by, H_NULL, 0, 1, invalid_handle),
    ROW("is kiv of a host", is_kiv_attr, H_HOST, 0, 20, other_kind),
};

/* With the library unlocked (zarn_init with the installation's access code). */
static const struct call_case unlocked_cases[] = {
    ROW("auto online unlocked", attach_set_auto_online_0, H_ATTACH, 0, 0, ""),
    ROW("sparse min unlocked has no value", format_sparse, H_FORMAT, 0, 0, ""),
    ROW("has sparse min unlocked", format_has_sparse, H_FORMAT, 0, 17,
        "sparse_min_required_sectors is not available."),
    ROW("set sparse min unlocked", format_set_sparse_1, H_FORMAT, 5, 5,
        "Attribute 158 is not settable for object kiv_format."),
    TROW("entry type name of kind 1", entry_type_name, H_ENTRY, "SMP", 0, ""),
    ROW("entry has type name", entry_has_type_name, H_ENTRY, 1, 0, ""),
    ROW("entry without part number", entry_has_part_number, H_ENTRY, 0, 17,
        "part_number is not available."),
    ROW("entry without file name", entry_has_file_name, H_ENTRY, 0, 17,
        "file_name is not available."),
    TROW("entry part number absent", entry_part_number, H_ENTRY, "", 0, ""),
    TROW("entry type name of kind 9", entry_type_name, H_ENTRY_OUT_OF_RANGE, "", 0, ""),
    TROW("archive attribute of an entry", archive_version, H_ENTRY, "", 20, other_kind),
    ROW("pretty print 7 unlocked", mel_set_pretty_print_7, H_MEL, 0, 0, ""),
    ROW("persist unlocked", mel_set_persist_1, H_MEL, 0, 0, ""),
    ROW("factory sector size other than the card's", factory_set_sector_513, H_FACTORY, 33, 33,
        "The specified sector size is invalid."),
    ROW("factory sector size of the card", factory_set_sector_512, H_FACTORY, 0, 0, ""),
    ROW("factory logical count", factory_set_logical_1000, H_FACTORY, 0, 0, ""),
    ROW("factory uid", factory_set_uid, H_FACTORY, 0, 0, ""),
    ROW("factory execute without a vsu type", factory_execute_nulled, H_FACTORY, 12, 12,
        "Missing required to perform function.."),
    ROW("owner pid before any acquire", lock_owner_pid, H_LOCK, 0, 0, ""),
    ROW("host attributes are not restricted", host_ram_total_physical, H_HOST, 0, 15,
        not_supported),
    TROW("archive version unlocked", archive_version, H_ARCHIVE, "", 18, not_implemented),
    TROW("archive version again", archive_version, H_ARCHIVE, "", 18, not_implemented),
    ROW("archive has version", archive_has_version, H_ARCHIVE, 0, 18, not_implemented),
    ROW("archive release year", archive_release_year, H_ARCHIVE, 0, 18, not_implemented),
    ROW("update program version unlocked", update_set_program_version_1, H_UPDATE, 5, 5,
        "Attribute 197 is not settable for object kiv_update."),
    ROW("update attached update without support", update_set_attached_1, H_UPDATE, 19, 19,
        "The attached update feature is not supported by the hardware, no changes were made "
        "to the hardware."),
    ROW("update program optrom 0 is ignored", update_set_program_optrom_0, H_UPDATE, 0, 0, ""),
    ROW("update virtual controller convert 1", update_set_vc_convert_1, H_UPDATE, 0, 0, ""),
    ROW("update optrom result has no value", update_has_optrom_result, H_UPDATE, 0, 17,
        "optrom_result is not available."),
};

/* After zarn_fini: every schema is freed, so a getter of a surviving handle answers 20. */
static const struct call_case after_fini_cases[] = {
    ROW("purge after fini", sure_erase_purge, H_SURE_ERASE, 0, 20, other_kind),
    ROW("scan mode after fini", attach_scan_mode, H_ATTACH, 0, 20, other_kind),
    ROW("size mode after fini", format_size_mode, H_FORMAT, 0, 20, other_kind),
    ROW("owner pid after fini", lock_owner_pid, H_LOCK, 0, 20, other_kind),
    ROW("power limit after fini", adapter_power_limit, H_ADAPTER, 0, 20, other_kind),
};

/* Runs the rows from first to last on the shared handles; the order matters because rows read
   values that earlier rows set. For each row it prepares a record, makes the call, checks the
   answer and then the record. A row can add two failures, one for the answer and one for the
   record, and the loop goes on after either. */
static void run_cases(const char *table, const struct call_case *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const struct call_case *c = &cases[i];
        qim_error_t record;
        qim_error_t before;
        /* The fill gives the record a non-zero code and a long text, so an expected code 0 with an
           empty text shows that the call cleared it. It also makes a record that was left alone
           recognisable. */
        memset(&record, 'x', sizeof record);
        /* Ends the text inside the array, since strcmp and the %s formats below read up to a zero
           byte. */
        record.message[sizeof record.message - 1] = '\0';
        before = record;
        char detail[1200];
        if (c->call != NULL) {
            const double got = c->call(fixture[c->on], &record);
            /* An exact comparison works, because the expected numbers are whole and small enough
               for a double. OUT_WRONG, 9999, matches no expected value in the tables, so a wrong
               out-value fails here as well. */
            if (got != c->value) {
                snprintf(detail, sizeof detail, "%s: answered %.1f, expected %.1f", table, got,
                         c->value);
                failed(c->what, detail);
            }
        } else {
            const char *got = c->text(fixture[c->on], &record);
            /* A null answer counts as a mismatch and is tested first, because strcmp must not get
               a null pointer. */
            if (got == NULL || strcmp(got, c->answer) != 0) {
                snprintf(detail, sizeof detail, "%s: answered \"%s\", expected \"%s\"", table,
                         got != NULL ? got : "(null)", c->answer);
                failed(c->what, detail);
            }
        }
        /* KEEPS_RECORD marks a state and is not an expected code, so these rows compare the whole
           record with the copy taken before the call and skip the code and text check below. */
        if (c->code == KEEPS_RECORD) {
            if (memcmp(&record, &before, sizeof record) != 0) {
                snprintf(detail, sizeof detail, "%s: record changed to %llu \"%.200s\"", table,
                         (unsigned long long)record.code, record.message);
                failed(c->what, detail);
            }
            continue;
        }
        /* The code and the text are checked together, so a mismatch in either gives one failure
           that shows both. A null message accepts whatever text is there and is printed as *. */
        if (record.code != c->code ||
            (c->message != NULL && strcmp(record.message, c->message) != 0)) {
            snprintf(detail, sizeof detail, "%s: record %llu \"%.300s\", expected %llu \"%s\"",
                     table, (unsigned long long)record.code, record.message,
                     (unsigned long long)c->code, c->message != NULL ? c->message : "*");
            failed(c->what, detail);
        }
    }
}

/* Needs the array itself and not a pointer, since sizeof gives the row count. #table turns the
   array's name into the text that run_cases puts in front of a mismatch. */
#define RUN(table) run_cases(#table, table, sizeof table / sizeof table[0])

/* For steps that the rest of the run builds on. A non-zero code is reported through failed and
   ends the process with status 1, because going on would pass missing handles to later checks. */
static void must(qim_error_code_t code, const char *what) {
    if (code != 0) {
        char detail[64];
        snprintf(detail, sizeof detail, "answered %llu", (unsigned long long)code);
        failed(what, detail);
        exit(1);
    }
}

/* Creates the handles that the tables and checks share, while the library is locked. They stay
   alive through the second zarn_init and zarn_fini until destroy_fixtures. The device comes first
   because the attach, detach, format, sure-erase, factory, adapter and update handles are created
   from it. */
static void make_fixtures(void) {
    qim_error_t e;
    must(zarn_kiv_create_by_index(0, &fixture[H_DEVICE], &e), "device handle");
    must(zarn_kiv_attach_create(fixture[H_DEVICE], &fixture[H_ATTACH], &e), "attach handle");
    /* A null record is allowed on every create. */
    must(zarn_kiv_detach_create(fixture[H_DEVICE], &fixture[H_DETACH], NULL), "detach handle");
    must(zarn_kiv_format_create(fixture[H_DEVICE], &fixture[H_FORMAT], &e), "format handle");
    must(zarn_kiv_sure_erase_create(fixture[H_DEVICE], &fixture[H_SURE_ERASE], &e),
         "sure-erase handle");
    must(zarn_kiv_mel_create(&fixture[H_MEL], &e), "log handle");
    must(zarn_vsu_factory_create(fixture[H_DEVICE], &fixture[H_FACTORY], &e), "factory");
    /* Named by device path and not made from the device handle. The lock checks open further
       handles on the same path to look at the same lock. */
    must(zarn_kiv_ioctl_lock_create_by_name("/dev/zcd0", &fixture[H_LOCK], &e), "lock handle");
    must(zarn_host_create(&fixture[H_HOST], &e), "host handle");
    must(zarn_adapter_create(fixture[H_DEVICE], &fixture[H_ADAPTER], &e), "adapter handle");
    /* No part number, and kind 1, which the unlocked table expects to be named SMP. The absent
       part number serves the rows that expect an empty text and no value. */
    must(zarn_create_fw_archive_entry(NULL, 1, 12345, &fixture[H_ENTRY], &e), "entry");
    must(zarn_create_fw_archive_entry(NULL, 9, 0, &fixture[H_ENTRY_OUT_OF_RANGE], &e),
         "entry of kind 9");
    must(zarn_create_fw_archive_handle(two_sections_path, &fixture[H_ARCHIVE], &e), "archive");
    /* The archive has sections for P1 and P2 and none for the card's own part number, which is why
       the tables expect update_validate to answer 52 on this handle. */
    must(zarn_kiv_update_create_from_tpk(fixture[H_DEVICE], two_sections_path, &fixture[H_UPDATE],
                                         &e),
         "update handle");
}

/* A format of an attached card: the checks fail, the start still answers 0, the failure
 * comes from every wait, and a new start runs the steps again. */
static void check_failed_start(void) {
    zarn_handle_t *format = fixture[H_FORMAT];
    qim_error_t e;
    memset(&e, 'x', sizeof e);
    /* The start answers 0 because a failed check is kept as the result of the run, to be fetched
       by a wait. Filling the record first shows that the start cleared it. */
    expect(zarn_op_start(format, &e) == 0 && e.code == 0 && e.message[0] == '\0',
           "failed start answers 0 with a clear record");
    /* Not running alone could also mean finished. A finished run shows 100 percent, as
       check_detach_attach_run expects, while this one has to stay at 0. */
    expect(!zarn_op_is_running(format), "failed start is not running");
    expect(zarn_op_get_progress_percent(format) == 0, "failed start progress 0");
    /* Two waits show that reading the result does not use it up. The record is filled again so
       that the second wait has to write it anew. */
    for (int round = 0; round < 2; ++round) {
        memset(&e, 'x', sizeof e);
        expect(zarn_op_wait_for_result(format, &e) == 24 && e.code == 24 &&
                   strcmp(e.message, "The device is not detached.") == 0,
               "wait after a failed start answers 24");
    }
    expect(zarn_op_wait_for_result(format, NULL) == 24, "wait with a null record");
    /* A handle whose run failed can be started again and answers 0 once more; the wait below then
       gives the result of the second run. */
    expect(zarn_op_start(format, NULL) == 0, "second start answers 0");
    memset(&e, 'x', sizeof e);
    expect(zarn_op_wait_for_result(format, &e) == 24 && e.code == 24,
           "wait after the second start answers 24");
}

/* The size of a format in its two units, on a fresh format handle. */
static void check_format_sizes(void) {
    qim_error_t e;
    /* A handle of its own, because the locked table left the shared one at 250 percent and this
       check starts from the default of 100. */
    zarn_handle_t *format = NULL;
    must(zarn_kiv_format_create(fixture[H_DEVICE], &format, &e), "format handle for sizes");
    /* The reference for the expected values below. The first expect requires it to be above 2 *
       10^9, so that 10^9 bytes is less than half of it and the percentage derived from it fits in
       8 bits. */
    const uint64_t max = zarn_kiv_format_max_size_bytes(format, &e);
    expect(max > 2000000000ull && e.code == 0, "sizes: the driver gives a largest size");
    expect(zarn_kiv_format_size_bytes(format, &e) == max && e.code == 0,
           "sizes: 100 percent is exactly the largest size");
    /* The product comes before the division, so the fraction is cut once at the end. For a largest
       size of 4000000001, 50 percent gives 200000000050 / 100 = 2000000000. */
    expect(zarn_kiv_format_set_size_pct(format, 50, &e) == 0 &&
               zarn_kiv_format_size_bytes(format, &e) == max * 50 / 100,
           "sizes: bytes derived from 50 percent");
    /* After this set the size is given in bytes and the percentage is derived. For a largest size
       of 3 * 10^9 the expected value is 10^11 / (3 * 10^9) = 33, with the fraction dropped. */
    expect(zarn_kiv_format_set_size_bytes(format, 1000000000ull, &e) == 0 &&
               zarn_kiv_format_size_bytes(format, &e) == 1000000000ull &&
               zarn_kiv_format_size_pct(format, &e) == (uint8_t)(100000000000ull / max),
           "sizes: percent derived from 10^9 bytes by integer division");
    expect(zarn_kiv_format_set_size_bytes(format, max, &e) == 0 &&
               zarn_kiv_format_size_pct(format, &e) == 100,
           "sizes: the largest size is 100 percent");
    /* The 8-bit percentage saturates rather than wrapping, also where size × 100 would
     * overflow 64 bits. */
    const struct {
        /* Sizes above the limit, with the percentage expected for each. 2.5 times the limit still
           fits as 250, and 3 times would be 300, which wraps to 44 in 8 bits but has to read as
           255. UINT64_MAX / 100 + 1 is the smallest size whose product with 100 overflows 64 bits:
           it would wrap to 84 and give 0 percent. */
        uint64_t size;
        uint8_t pct;
    } beyond[] = {
        {max * 5 / 2, 250}, {max * 255 / 100 + max / 200, 255},
        {max * 3, 255},     {UINT64_MAX / 100 + 1, 255},
        {UINT64_MAX, 255},
    };
    for (size_t i = 0; i < sizeof beyond / sizeof beyond[0]; ++i) {
        /* The setter has to accept sizes above the limit with 0. A failed set and a wrong
           percentage share one message, which shows the percentage read again from the handle. */
        if (zarn_kiv_format_set_size_bytes(format, beyond[i].size, &e) != 0 ||
            zarn_kiv_format_size_pct(format, &e) != beyond[i].pct) {
            char detail[96];
            snprintf(detail, sizeof detail, "size %llu: %u %%, expected %u %%",
                     (unsigned long long)beyond[i].size, zarn_kiv_format_size_pct(format, &e),
                     beyond[i].pct);
            failed("sizes: percent beyond the largest size", detail);
        }
    }
    /* Overformat mode reaches the larger limit, which the card gives as twice its
     * default capacity. */
    expect(zarn_kiv_format_set_size_bytes(format, max, &e) == 0 &&
               zarn_kiv_format_set_size_mode(format, 11, &e) == 0 &&
               zarn_kiv_format_max_size_bytes(format, &e) == 2 * max &&
               zarn_kiv_format_size_pct(format, &e) == 50,
           "sizes: overformat doubles the largest size and halves the percentage");
    expect(zarn_kiv_format_set_size_mode(format, 10, &e) == 0 &&
               zarn_kiv_format_max_size_bytes(format, &e) == max,
           "sizes: back to the default capacity");
    memset(&e, 0, sizeof e);
    expect(zarn_kiv_format_has_resulting_reserve_space(format, &e) && e.code == 0,
           "sizes: reserve space answers");
    memset(&e, 'x', sizeof e);
    expect(zarn_kiv_format_validate(format, &e) == 24 && e.code == 24 &&
               strcmp(e.message, "The device is not detached.") == 0,
           "sizes: validation of an attached card answers 24");
    zarn_destroy(&format, NULL);
}

/* Entry texts are cut to their buffers: 64 bytes for the part number. */
static void check_entry_text_cut(void) {
    char long_text[101];
    memset(long_text, 'P', 100);
    long_text[100] = '\0';
    qim_error_t e;
    zarn_handle_t *entry = NULL;
    must(zarn_create_fw_archive_entry(long_text, 5, 0, &entry, &e), "entry with a long text");
    const char *part = zarn_part_number(entry, &e);
    /* 63 characters and the terminating zero fill the 64 bytes. The cut is silent: the record
       still has code 0. */
    expect(strlen(part) == 63 && strncmp(part, long_text, 63) == 0 && e.code == 0,
           "entry: part number cut to 63 characters");
    /* Type names are refused with 17 while the library is locked, so this check has to run after
       the unlocking zarn_init. */
    expect(strcmp(zarn_type_name(entry, &e), "UEFI") == 0, "entry: kind 5 is UEFI");
    zarn_destroy(&entry, NULL);
    /* Kind -1 lies below the named kinds, as the 9 in the fixtures lies outside them. The lookup
       has to give an empty text with code 0, and the part number is kept all the same. */
    must(zarn_create_fw_archive_entry("P9", -1, 0, &entry, &e), "entry of kind -1");
    expect(strcmp(zarn_type_name(entry, &e), "") == 0 && e.code == 0 &&
               strcmp(zarn_part_number(entry, &e), "P9") == 0,
           "entry: a negative kind has the empty name");
    zarn_destroy(&entry, NULL);
}

/* A card's log written as XML, flat or printed by pretty_print with a line break after
 * each element (library unlocked). The simulated card's log has no events, so its XML is
 * the declaration and one element. */
static void check_mel_pretty_print(void) {
    qim_error_t e;
    zarn_handle_t *mel = NULL;
    must(zarn_kiv_mel_create(&mel, &e), "log handle for printing");
    for (int pretty = 0; pretty < 2; ++pretty) {
        char *text = NULL;
        /* Passes 0 in the first round and 7 in the second: a non-zero value other than 1 has to
           count as on. The option is set before the log is read and written. */
        must(zarn_kiv_mel_set_pretty_print(mel, (uint8_t)(pretty * 7), &e), "pretty print");
        /* Reading again in each round gives the handle a log from the card, and the write then
           makes the text with the option now set. Text read in as XML is not printed anew, as
           check_mel_round_trip shows. */
        must(zarn_kiv_mel_read_from_kiv(mel, fixture[H_DEVICE], &e), "read a card's log");
        must(zarn_kiv_mel_write_to_xml(mel, &text, &e), "write the log as XML");
        /* A call that answers 0 without text would pass must, so it is caught here, before strchr
           and strlen get a null pointer. */
        if (text == NULL) {
            failed("mel print", "no text");
            continue;
        }
        const bool broken = strchr(text, '\n') != NULL;
        const size_t length = strlen(text);
        const bool ends_with_break = length > 0 && text[length - 1] == '\n';
        /* Pretty text must have a line break and also end with one; flat text must have none at
           all. */
        if (pretty ? !(broken && ends_with_break) : broken) {
            failed(pretty ? "mel print: pretty text breaks lines" : "mel print: flat text", text);
        }
        /* A second write hands back the same text. */
        char *again = NULL;
        expect(zarn_kiv_mel_write_to_xml(mel, &again, &e) == 0 && again != NULL &&
                   strcmp(again, text) == 0,
               "mel print: a second write gives the same text");
    }
    zarn_destroy(&mel, NULL);
}

/* A lock held by another process: acquire answers false with code 0, the query names the
 * holder, and clear_lock removes it whoever holds it. */
static void check_lock_of_another_process(void) {
    qim_error_t e;
    /* The child sends one byte through the pipe once it has tried to take the lock. Without it the
       parent could acquire first and the check would depend on timing. */
    int ready[2];
    if (pipe(ready) != 0) {
        failed("lock of another process", "no pipe");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        zarn_handle_t *lock = NULL;
        bool acquired = false;
        char answer = 'n';
        /* The answer is y just when the create, the acquire and the flag all succeed. The flag has
           to be tested too, since acquire answers 0 also for a lock held elsewhere. */
        if (zarn_kiv_ioctl_lock_create_by_name("/dev/zcd0", &lock, NULL) == 0 &&
            zarn_kiv_ioctl_lock_acquire(lock, &acquired, NULL) == 0 && acquired) {
            answer = 'y';
        }
        if (write(ready[1], &answer, 1) != 1) {
            _exit(2);
        }
        /* _exit skips the exit handlers and does not flush the stdio buffers copied from the
           parent, which could print pending output twice. The lock is not released here, so the
           parent finds it held. */
        _exit(0);
    }
    /* The parent gives up its write end before reading. Otherwise a child that ended without
       writing would leave the read waiting, as the pipe would still have a writer. */
    close(ready[1]);
    char answer = 'n';
    /* The order of the tests matters: a failed fork is found first, so the read is not tried. A
       read of 0 bytes means that the child ended without an answer. */
    if (child < 0 || read(ready[0], &answer, 1) != 1 || answer != 'y') {
        close(ready[0]);
        failed("lock of another process", "the child did not take the lock");
        return;
    }
    close(ready[0]);
    zarn_handle_t *lock = fixture[H_LOCK];
    bool acquired = true;
    memset(&e, 'x', sizeof e);
    /* A lock that is held is an answer and no error: code 0 with false. A caller has to look at
       both. */
    expect(zarn_kiv_ioctl_lock_acquire(lock, &acquired, &e) == 0 && !acquired && e.code == 0,
           "lock: held elsewhere, acquire answers false with 0");
    bool locked = false;
    /* The query has to come first, because owner_pid reports what the handle last recorded. The &&
       keeps that order. */
    expect(zarn_kiv_ioctl_lock_query(lock, &locked, &e) == 0 && locked &&
               zarn_kiv_ioctl_lock_owner_pid(lock, &e) == (uint32_t)child,
           "lock: the query records the other holder");
    /* Clearing works from a handle that does not hold the lock. It also leaves the lock free for
       check_locks, which expects to acquire it. */
    expect(zarn_kiv_ioctl_lock_clear_lock(lock, &e) == 0, "lock: clear");
    expect(zarn_kiv_ioctl_lock_query(lock, &locked, &e) == 0 && !locked, "lock: cleared");
}

/* A VSU made by the factory on the attached card; the factory refuses a detached card. */
static void check_factory_execute(bool attached) {
    qim_error_t e;
    /* The marker tells three outcomes apart: left alone, set to null, and set to a new handle. */
    zarn_handle_t *vsu = untouched;
    /* The unlocked table has set sector size, sector count and uid on this handle and got 12 from
       execute without a type. The type is the setting that completes it; the second use of this
       function sets the same value again. */
    must(zarn_vsu_factory_set_vsu_type(fixture[H_FACTORY], 1, &e), "vsu type");
    memset(&e, 'x', sizeof e);
    const qim_error_code_t code = zarn_vsu_factory_execute(fixture[H_FACTORY], &vsu, &e);
    if (attached) {
        expect(code == 0 && e.code == 0 && vsu != NULL && vsu != untouched,
               "factory: execute makes a VSU handle");
        /* The same test as above, because expect returns after a failure, and neither the marker
           nor null may be used as a VSU. */
        if (code == 0 && vsu != NULL && vsu != untouched) {
            expect(
                strcmp(zarn_persistent_uid(vsu, &e), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0") == 0,
                "factory: the VSU has the uid set");
            zarn_destroy(&vsu, NULL);
        } else {
            failed("factory execute", e.message);
        }
    } else {
        /* Unlike the creates of the operation kinds, which leave the out-value alone, a refused
           execute stores null, so vsu must not keep the marker. */
        expect(code == 72 && e.code == 72 &&
                   strcmp(e.message, "The device is not attached.") == 0 && vsu == NULL,
               "factory: a detached card answers 72 with a null handle");
    }
}

/* Destroying an operation whose worker still runs lets the work end and finishes the run:
 * the card ends up detached, and a later attach brings it back. */
static void check_destroy_while_running(void) {
    qim_error_t e;
    zarn_handle_t *detach = NULL;
    must(zarn_kiv_detach_create(fixture[H_DEVICE], &detach, &e), "detach handle to destroy");
    must(zarn_op_start(detach, &e), "start the detach");
    /* No wait comes before this, so the worker may still be busy. zarn_destroy must not return
       before the work has ended, because the state is checked right below. */
    expect(zarn_destroy(&detach, &e) == 0 && detach == NULL, "destroy a started operation");
    /* Drops the attributes that the device handle has loaded, so the state is read again and not
       answered from before the detach. */
    zarn_clear_cache(fixture[H_DEVICE], NULL);
    expect(zarn_kiv_state(fixture[H_DEVICE], &e) == ZARN_KIV_STATE_DETACHED && e.code == 0,
           "the destroyed detach ran to its end");
}

/* Choosing images under another part number computes the plan again (library unlocked,
 * card detached): the archive has no firmware for the card's own part number, but has for
 * P1. The card's part number stays what it is. */
static void check_update_override(void) {
    qim_error_t e;
    zarn_handle_t *update = fixture[H_UPDATE];
    /* A copy, because the text is used after the override is set, both for the comparison and as
       the argument that sets the part number back. */
    char part[128];
    snprintf(part, sizeof part, "%s", zarn_kiv_update_part_number(update, &e));
    expect(part[0] != '\0' && e.code == 0, "update: the card's part number");
    must(zarn_kiv_update_set_override_part_number(update, "P1", &e), "override part number");
    /* The archive has a P1 section, so 52 would mean that the old plan is still in place. Which
       other verdict comes out is left open, but the record has to agree with it. */
    const qim_error_code_t verdict = zarn_kiv_update_validate(update, &e);
    expect(verdict != 52 && e.code == verdict, "update: the plan is made again for P1");
    expect(strcmp(zarn_kiv_update_part_number(update, &e), part) == 0,
           "update: the override leaves the card's part number");
    /* Back to the card's own part number: P1 chose the option ROM, and that choice stays,
     * so the plan now wants an option-ROM image that the card's part number lacks. */
    must(zarn_kiv_update_set_override_part_number(update, part, &e), "override back");
    memset(&e, 'x', sizeof e);
    /* The same part number answered 52 in the tables. The different code shows that a choice made
       under P1 outlives the change of part number. */
    expect(zarn_kiv_update_validate(update, &e) == 89 && e.code == 89 &&
               strcmp(e.message, "Firmware does not support UEFI.") == 0,
           "update: back to the card's part number wants the option ROM chosen for P1");
}

/* Detach and attach again through the operation calls, with progress 100 once finished. */
static void check_detach_attach_run(void) {
    /* The order is part of the check: the detach makes the card ready for the attach, and the
       attach leaves it attached for check_destroy_while_running. Both run with the options that
       the tables set, such as force 1 and scan mode 2^32-1. */
    zarn_handle_t *ops[2] = {fixture[H_DETACH], fixture[H_ATTACH]};
    for (int i = 0; i < 2; ++i) {
        qim_error_t e;
        memset(&e, 'x', sizeof e);
        expect(zarn_op_start(ops[i], &e) == 0 && e.code == 0, "run: start answers 0");
        const qim_error_code_t code = zarn_op_wait_for_result(ops[i], &e);
        if (code != 0) {
            failed("run: wait answers 0", e.message);
        }
        expect(zarn_op_get_progress_percent(ops[i]) == 100, "run: progress 100 when finished");
        expect(!zarn_op_is_running(ops[i]), "run: not running when finished");
        expect(zarn_op_wait_for_result(ops[i], &e) == 0, "run: second wait answers the same");
        /* The card is detached just in this gap between the two runs. The factory must refuse it
           here, and the update check is also made on a detached card. */
        if (i == 0) {
            check_factory_execute(false);
            check_update_override();
        }
    }
}

static void check_mel_round_trip(void) {
    /* The log handle still has pretty print 7 from the unlocked table. This text has no line
       breaks, so printing it anew would be noticed. */
    static const char text[] = "<mel><event kind=\"x\"/></mel>";
    zarn_handle_t *mel = fixture[H_MEL];
    qim_error_t e;
    char *out = NULL;
    expect(zarn_kiv_mel_read_from_xml(mel, text, &e) == 0 && e.code == 0, "mel: read xml");
    expect(zarn_kiv_mel_write_to_xml(mel, &out, &e) == 0 && out != NULL && strcmp(out, text) == 0,
           "mel: the text read comes back unchanged, pretty print or not");
    expect(out != text, "mel: the text handed out is the handle's own copy");
    /* A null text marks the handle as holding XML: writing it gives a non-null answer. */
    expect(zarn_kiv_mel_read_from_xml(mel, NULL, &e) == 0, "mel: read null xml");
    out = (char *)untouched;
    expect(zarn_kiv_mel_write_to_xml(mel, &out, &e) == 0 && e.code == 0,
           "mel: write to xml after a null text answers 0");
}

static void check_locks(void) {
    /* A second handle on the same device name, used to look at the lock from outside the handle
       that takes it. */
    zarn_handle_t *second = NULL;
    qim_error_t e;
    must(zarn_kiv_ioctl_lock_create_by_name("/dev/zcd0", &second, &e), "second lock handle");
    expect(second != NULL && second != fixture[H_LOCK], "two lock handles are independent");
    bool acquired = false;
    /* Needs the lock to be free, which check_lock_of_another_process ensures by clearing it. */
    expect(zarn_kiv_ioctl_lock_acquire(fixture[H_LOCK], &acquired, &e) == 0 && acquired,
           "lock: acquire");
    /* Acquire itself records the owner in the handle that took the lock, so no query is needed
       first. */
    expect(zarn_kiv_ioctl_lock_owner_pid(fixture[H_LOCK], &e) == (uint32_t)getpid() && e.code == 0,
           "lock: owner is this process after acquire");
    memset(&e, 'x', sizeof e);
    expect(zarn_kiv_ioctl_lock_has_owner_pid(fixture[H_LOCK], &e), "lock: has owner pid");
    bool locked = false;
    /* The lock belongs to the device and not to the handle, so second reports it as held although
       it acquired nothing. */
    expect(zarn_kiv_ioctl_lock_query(second, &locked, &e) == 0 && locked,
           "lock: the other handle sees it held");
    expect(zarn_kiv_ioctl_lock_owner_pid(second, &e) == (uint32_t)getpid(),
           "lock: the query records the holder");
    expect(zarn_kiv_ioctl_lock_release(fixture[H_LOCK], &e) == 0, "lock: release");
    expect(zarn_kiv_ioctl_lock_query(second, &locked, &e) == 0 && !locked, "lock: free again");
    expect(zarn_destroy(&second, &e) == 0 && second == NULL, "lock: destroy");
}

/* Expected texts of one entry, in the order in which check_entry reads them from the handle. */
struct entry_values {
    const char *type_name;
    const char *part_number;
    const char *file_name;
    const char *fw_version;
};

/* Compares four texts of an entry and reports each mismatch on its own. It reads the type name and
   thus needs the unlocked library. */
static void check_entry(zarn_handle_t *entry, const struct entry_values *want) {
    qim_error_t e;
    /* All four pointers are taken before the first comparison, so an answer must stay valid while
       the next ones are fetched. The four calls share one record, which is not checked here. */
    const char *got[4] = {zarn_type_name(entry, &e), zarn_part_number(entry, &e),
                          zarn_file_name(entry, &e), zarn_fw_version(entry, &e)};
    const char *expected[4] = {want->type_name, want->part_number, want->file_name,
                               want->fw_version};
    for (int i = 0; i < 4; ++i) {
        if (strcmp(got[i], expected[i]) != 0) {
            char detail[256];
            snprintf(detail, sizeof detail, "\"%s\", expected \"%s\"", got[i], expected[i]);
            failed("archive entry value", detail);
        }
    }
}

/* The entry walks of an archive, with the library unlocked. */
static void check_archive_walks(void) {
    static const struct entry_values expected[] = {
        {"CONTROLLER", "P1", "ctrl.bin", "7.1.17.116341"},
        {"UEFI", "P1", "uefi.bin", "4.2.7"},
        {"SMP", "P2", "smp.bin", "2.0.1.0"},
    };
    qim_error_t e;
    zarn_handle_t *archive = NULL;
    must(zarn_create_fw_archive_handle(general_only_path, &archive, &e), "general-only archive");
    zarn_handle_t *cursor = NULL;
    memset(&e, 'x', sizeof e);
    /* The first step already answers false, with code 0: an archive without entries is an empty
       walk and no error. */
    expect(
        !zarn_fw_archive_entry_iterate(archive, &cursor, true, &e) && cursor == NULL && e.code == 0,
        "a general section alone yields no entry");
    zarn_destroy(&archive, NULL);

    archive = fixture[H_ARCHIVE];
    /* One slot more than the three expected entries. The loop stops at 4, so a surplus entry shows
       as a wrong count without a write past the array. */
    zarn_handle_t *kept[4] = {NULL, NULL, NULL, NULL};
    size_t count = 0;
    cursor = NULL;
    /* With false as the third argument the walk leaves the previous entry alive, so the handles
       collected here belong to this function and are destroyed below. */
    while (count < 4 && zarn_fw_archive_entry_iterate(archive, &cursor, false, &e)) {
        kept[count++] = cursor;
    }
    expect(count == 3 && e.code == 0, "walk without release yields three entries");
    /* At the end of a walk without release the cursor is not set to null, since the caller still
       owns that entry. */
    expect(count > 0 && cursor == kept[count - 1], "the cursor keeps the last entry at the end");
    for (size_t i = 0; i < count && i < 3; ++i) {
        check_entry(kept[i], &expected[i]);
    }
    for (size_t i = 0; i < count; ++i) {
        zarn_destroy(&kept[i], NULL);
    }

    count = 0;
    /* The cursor still held an entry destroyed in the loop above, and a new walk has to start from
       null. */
    cursor = NULL;
    /* With true the walk destroys the entry it moves on from, so nothing is left to destroy after
       the end. For the same reason check_entry has to run before the next step. */
    while (count < 4 && zarn_fw_archive_entry_iterate(archive, &cursor, true, &e)) {
        if (count < 3) {
            check_entry(cursor, &expected[count]);
        }
        ++count;
    }
    expect(count == 3 && cursor == NULL && e.code == 0,
           "walk with release yields three entries and ends with null");

    /* An entry that no walk made has no position to go on from. */
    cursor = fixture[H_ENTRY];
    /* The refused call must not touch the cursor, so the fixture stays usable and is destroyed
       with the others. */
    expect(!zarn_fw_archive_entry_iterate(archive, &cursor, false, &e) && e.code == 36 &&
               cursor == fixture[H_ENTRY],
           "a made entry as cursor is refused with 36");
}

/* An iteration whose cursor holds a handle of another kind starts a walk of its own and
 * neither destroys nor keeps that handle. */
static void check_foreign_cursor(void) {
    qim_error_t e;
    zarn_handle_t *cursor = fixture[H_HOST];
    /* The true asks the walk to release the entry it moves on from. The host is no entry of this
       walk, so it must survive. cursor is a copy, and the fixture array keeps the pointer. */
    expect(!zarn_disk_iterate(&cursor, true, &e) && cursor == NULL && e.code == 0,
           "disk walk over a foreign cursor ends with null");
    /* Set again because the first walk left null, which would not test a foreign handle. */
    cursor = fixture[H_HOST];
    expect(!zarn_csr_kiv_iterate(&cursor, true, &e) && cursor == NULL,
           "register-access walk over a foreign cursor ends with null");
    expect(zarn_driver_loaded(fixture[H_HOST], &e) && e.code == 0,
           "the foreign handle is still alive");
}

static void check_disk_from_vsu(void) {
    qim_error_t e;
    zarn_handle_t *vsu = NULL;
    /* Takes the first VSU of the card and makes no further step, so the handle stays with this
       function until the destroy at its end. */
    if (!zarn_vsu_iterate(fixture[H_DEVICE], &vsu, true, &e) || vsu == NULL) {
        failed("disk from vsu", "the card lists no VSU");
        return;
    }
    zarn_handle_t *disk = untouched;
    expect(zarn_disk_create_handle_from_vsu(vsu, &disk, &e) == 2 && e.code == 2 &&
               strcmp(e.message, "Device not found.") == 0 && disk == NULL,
           "disk from a VSU answers 2 with a null handle");
    disk = untouched;
    expect(zarn_disk_create_handle_from_vsu(fixture[H_HOST], &disk, &e) != 0,
           "disk from a host handle fails");
    zarn_destroy(&vsu, NULL);
}

static void destroy_fixtures(void) {
    /* Runs after zarn_fini, so destroying a handle must work without the schemas. H_NULL is
       skipped because its slot is null. */
    for (int i = 0; i < H_COUNT; ++i) {
        if (fixture[i] != NULL) {
            qim_error_t e;
            expect(zarn_destroy(&fixture[i], &e) == 0 && fixture[i] == NULL, "destroy fixture");
        }
    }
}

/* Exit status 2 stands for wrong use or a file that cannot be written, 1 for failed checks or a
   failed setup step, and 0 for a run without failures. */
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <scratch directory>\n", argv[0]);
        return 2;
    }
    snprintf(not_a_zip_path, sizeof not_a_zip_path, "%s/not_a_zip.tpk", argv[1]);
    FILE *not_zip = fopen(not_a_zip_path, "w");
    if (not_zip == NULL) {
        perror(not_a_zip_path);
        return 2;
    }
    /* Content without a zip signature, so the archive create must answer 51 and not the 50 of a
       missing file. */
    fputs("this is plain text, not an archive\n", not_zip);
    fclose(not_zip);
    write_archives(argv[1]);

    qim_error_t e;
    must(zarn_init(0, &e), "zarn_init locked");
    /* The handles are not made again after the unlock: the same handle has to change its answers
       with the access level, such as the record code of owner_pid going from 17 to 0. */
    make_fixtures();
    RUN(locked_cases);
    check_failed_start();
    check_foreign_cursor();
    check_disk_from_vsu();

    /* A second zarn_init without zarn_fini in between, so the handles and their values carry over. */
    must(zarn_init(KINDS_CLIENT_ACCESS_CODE, &e), "zarn_init unlocked");
    /* Has to come before the checks that follow: it sets pretty print on the log handle, and the
       uid, sector size and sector count on the factory. */
    RUN(unlocked_cases);
    check_mel_round_trip();
    check_archive_walks();
    check_format_sizes();
    check_entry_text_cut();
    check_mel_pretty_print();
    check_lock_of_another_process();
    /* The attached case goes first, while the card is still attached; the detached case runs
       inside check_detach_attach_run. */
    check_factory_execute(true);
    check_locks();
    check_detach_attach_run();
    /* Last before zarn_fini, because it leaves the card detached. */
    check_destroy_while_running();

    /* The handles outlive this call: the next table reads them without schemas, and
       destroy_fixtures then frees them. */
    zarn_fini();
    RUN(after_fini_cases);
    destroy_fixtures();
    remove(not_a_zip_path);
    remove(general_only_path);
    remove(two_sections_path);

    if (failures != 0) {
        fprintf(stderr, "%d failure(s)\n", failures);
        return 1;
    }
    printf("ok\n");
    return 0;
}
