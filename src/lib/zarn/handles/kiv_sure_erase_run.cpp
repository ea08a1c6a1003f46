// The work of the sure-erase operation on the worker thread: the LEB map saved and cleared,
// every erase block erased (and, with purge, overwritten), the map restored, then the
// re-format or the clearing of identification and firmware (see kiv_sure_erase_handle.hpp).
#include <tinyxml.h>
#include <unistd.h>
#include <uuid/uuid.h>
#include <zarn/util.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "qim/driver/mel_log.hpp"
#include "qim/driver/mel_playback.hpp"
#include "qim/driver/uzcd_raw_flash.hpp"
#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_format_handle.hpp"
#include "zarn/handles/kiv_format_records.hpp"
#include "zarn/handles/kiv_group_records.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/kiv_sure_erase_handle.hpp"
#include "zarn/handles/update/nor_flash.hpp"
#include "zarn/handles/update/smp_programmer.hpp"
#include "zarn/handles/update/xsvf_player.hpp"

namespace zarn {

namespace {

constexpr std::uint32_t low_level_operation_running = 2;
// Progress: the erase fills the first half, the re-format the second.
constexpr unsigned erase_share = 50;
// The re-format's records: an ordinary target, the slow-rescan index.
constexpr std::uint32_t format_target_ordinary = 1;
constexpr std::uint8_t format_index_slow_rescan = 2;

struct mel_log_deleter {
    void operator()(mel_log *log) const { mel_free_log(log); }
};

}  // namespace

qim_error_code_t kiv_sure_erase_handle::execute(qim_error_t *result) {
    const sure_erase_choices c = choices();
    kiv_handle &card = device();
    if (card.channel_count() == 0 || card.channel_lock_count() == 0 || card.channel() == nullptr) {
        return set_error_plain(err::channel_lock_failed, result);
    }
    std::unique_ptr<std::vector<std::uint8_t>> zeros;
    if (c.purge) {
        zeros.reset(new (std::nothrow) std::vector<std::uint8_t>());
        if (!zeros) {
            return set_error_plain(err::out_of_memory, result);
        }
        try {
            zeros->assign(card.channel()->info.page_bytes, 0);
        } catch (const std::bad_alloc &) {
            return set_error_plain(err::out_of_memory, result);
        }
    }

    TiXmlDocument saved;
    qim_error_code_t r = save_leb_map(saved, result);
    // Without a saved copy the card's map must stay where it is: nothing is cleared.
    if (r == 0) {
        r = clear_leb_map(result);
    }
    if (r == 0) {
        const std::uint32_t count = card.channel()->info.erase_blocks & 0xFFFFu;
        // Single worn blocks are routine; a driver that took no erase at all erased nothing,
        // and the card, its map put back, is as it was.
        if (erase_blocks(zeros.get()) == 0 && count != 0) {
            r = set_error_plain(err::flash_clear_failed, result);
        }
        restore_leb_map(saved);
    }
    card.unlock_channel(nullptr);
    if (r != 0) {
        return r;
    }
    return c.make_inoperable ? make_inoperable(result)
                             : reformat(c.default_format_parameters, result);
}

qim_error_code_t kiv_sure_erase_handle::save_leb_map(TiXmlDocument &saved, qim_error_t *result) {
    set_progress_message("LEB Backup");
    const std::unique_ptr<mel_log, mel_log_deleter> log(uzcd_mel_get_log(device().device_fd()));
    if (!log || uzcd_mel_parse_log(&saved, log.get()) != 0) {
        return set_error_plain(err::leb_map_backup_failed, result);
    }
    // A map that could not be played back whole is no backup: the card keeps its own.
    const TiXmlElement *root = mel_find_root(&saved);
    if (root == nullptr || mel_validate_events(root) != 0) {
        return set_error_plain(err::leb_map_backup_failed, result);
    }
    return 0;
}

qim_error_code_t kiv_sure_erase_handle::clear_leb_map(qim_error_t *result) {
    kiv_handle &card = device();
    if (uzcd_mel_clear(card.device_fd()) != 0 || uzcd_channel_mel_persist(card.channel()) != 0) {
        return set_error_plain(err::leb_map_clear_failed, result);
    }
    return 0;
}

std::uint32_t kiv_sure_erase_handle::erase_blocks(const std::vector<std::uint8_t> *zeros) {
    set_progress_message(zeros != nullptr ? "Writing/Erasing blocks" : "Erasing blocks");
    // The count is a 16-bit field of the channel information.
    const std::uint32_t count = device().channel()->info.erase_blocks & 0xFFFFu;
    std::uint32_t erased = 0;
    for (std::uint32_t block = 0; block < count; ++block) {
        erased += erase_block(static_cast<std::uint16_t>(block), zeros) ? 1 : 0;
        progress_.store(static_cast<std::uint8_t>(erase_share * block / count));
    }
    return erased;
}

namespace {

// A refused erase is asked for once more: a driver busy for a moment would otherwise leave
// the block's data behind a run that reports success. A block that fails again is worn,
// which is routine and not the run's failure.
bool erase_raw_block(uzcd_channel *channel, std::uint16_t block) {
    return uzcd_raw_erase_block(channel, block) == 0 || uzcd_raw_erase_block(channel, block) == 0;
}

}  // namespace

bool kiv_sure_erase_handle::erase_block(std::uint16_t block,
                                        const std::vector<std::uint8_t> *zeros) {
    uzcd_channel *channel = device().channel();
    const bool erased = erase_raw_block(channel, block);
    if (zeros == nullptr) {
        return erased;
    }
    for (std::uint32_t page = 0;; ++page) {
        std::uint16_t pages = uzcd_raw_pages_in_block(channel, block);
        if (pages == uzcd_raw_no_pages) {
            pages = 0;  // the driver gave no count: a block without pages
        }
        if (page >= pages) {
            break;
        }
        const auto p = static_cast<std::uint16_t>(page);
        const std::uint32_t length = uzcd_raw_page_length(channel, block, p);
        // A length the driver did not give, or one beyond the zero buffer, is never a size.
        if (length == uzcd_raw_no_length || length > zeros->size()) {
            continue;
        }
        uzcd_raw_write_page(channel, block, p, zeros->data(), length);
    }
    return erase_raw_block(channel, block);
}

void kiv_sure_erase_handle::restore_leb_map(TiXmlDocument &saved) {
    kiv_handle &card = device();
    uzcd_mel_clear(card.device_fd());
    // The driver may refuse single events; the map goes back as far as it takes it.
    const TiXmlElement *root = mel_find_root(&saved);
    if (root != nullptr && uzcd_mel_playback_events(card.device_fd(), root) == 0) {
        uzcd_channel_mel_persist(card.channel());
    }
}

qim_error_code_t kiv_sure_erase_handle::reformat(bool default_parameters, qim_error_t *result) {
    const int fd = device().device_fd();
    format_request_record request{};
    request.target = format_target_ordinary;
    request.eb_index_type = format_index_slow_rescan;
    if (default_parameters) {
        format_query_record query{};
        query.target = format_target_ordinary;
        query.eb_index_type = format_index_slow_rescan;
        if (uzcd_format_query(fd, &query) != 0 || query.sector_size == 0) {
            return set_error_plain(err::geometry_unavailable, result);
        }
        request.sector_size = query.sector_size;
        request.sector_count = query.default_max_bytes / query.sector_size;
    } else {
        kiv_format_info_record info{};
        if (uzcd_format_info(fd, &info) != 0) {
            return set_error_plain(err::geometry_unavailable, result);
        }
        request.sector_size = info.sector_size;
        request.sector_count = info.sector_count;
    }
    uuid_t uuid;
    uuid_generate(uuid);
    std::memcpy(request.uuid, uuid, sizeof request.uuid);
    if (uzcd_format(fd, &request) != 0) {
        return set_error_plain(err::flash_clear_failed, result);
    }

    set_progress_message("Formatting drive");
    for (;;) {
        uzcd_status_record status{};
        if (uzcd_status(fd, 0, &status) != 0) {
            return format_error_from_errno(errno, result);
        }
        if (status.op_state != low_level_operation_running) {
            // A format the driver reports as failed leaves the card unformatted: that is
            // the run's failure, not its success.
            return status.op_errno != 0 ? format_error_from_errno(status.op_errno, result) : 0;
        }
        if (status.progress >= 1 && status.progress <= 99) {
            progress_.store(static_cast<std::uint8_t>(erase_share + status.progress / 2));
        }
        usleep(format_poll_interval_us);
    }
}

qim_error_code_t kiv_sure_erase_handle::make_inoperable(qim_error_t *result) {
    kiv_handle &card = device();
    csr_context registers{};
    if (csr_init_by_device(card.channel()->device, &registers) != 0) {
        return set_error_plain(err::generic_failure, result);
    }
    uzcd_area_header header{};
    const std::uint32_t word = sure_erase_identification_word;
    std::memcpy(header.bytes, &word, sizeof word);
    qim_error_code_t r = 0;
    if (uzcd_clear_identification(card.device_fd(), &header) != 0) {
        r = set_error_plain(err::identification_clear_failed, result);
    } else if (sure_erase_clear_firmware(&registers) < 0) {
        r = set_error_plain(err::firmware_clear_failed, result);
    }
    csr_fini(&registers);
    return r;
}

int sure_erase_clear_firmware(const csr_context *registers) {
    // The window is another user's (a status reader's, say) until it is given up; clearing
    // in the middle of its cycles would corrupt both.
    if (nor_window_open(registers) != 0) {
        return -1;
    }
    const std::uint16_t id = nor_read_id(registers);
    nor_window_close(registers);
    if (id == 0) {
        return jtag_program_xsvf(registers, clearing_xsvf_program, clearing_xsvf_program_size,
                                 nullptr) < 0
                   ? -1
                   : 0;
    }
    if (nor_window_open(registers) != 0) {
        return -1;
    }
    const int erased = nor_erase_all(registers, nullptr);
    nor_window_close(registers);
    if (erased < 0) {
        return -1;
    }
    return smp_restart(registers, nullptr) < 0 ? -1 : 0;
}

}  // namespace zarn
