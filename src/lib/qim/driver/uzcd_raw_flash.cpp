// Raw flash commands (see uzcd_raw_flash.hpp).
#include "qim/driver/uzcd_raw_flash.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "qim/driver/uzcd_request_table.hpp"

namespace {

// Operation words of the two commands the layer builds.
constexpr uint32_t erase_operation[2] = {3, 5};
constexpr uint32_t page_write_operation[2] = {2, 1};

// Issues a command whose fixed part starts `buffer` and copies its result area into the
// channel, failed commands included.
int issue(uzcd_channel *channel, uzcd_raw_command_record *buffer) {
    const int result = uzcd_request(channel->device->fd, uzcd_code::raw_command, buffer);
    const int saved = errno;
    std::memcpy(channel->result, buffer->result, sizeof channel->result);
    errno = saved;
    return result;
}

void set_command(uzcd_raw_command_record &command, const uzcd_channel &channel, uint32_t cls,
                 const uint32_t (&operation)[2], uint16_t block) {
    command.channel = channel.index;
    command.command_class = cls;
    command.operation[0] = operation[0];
    command.operation[1] = operation[1];
    command.block = block;
}

}  // namespace

uint16_t uzcd_raw_pages_in_block(uzcd_channel *channel, uint16_t block) {
    if (channel == nullptr) {
        errno = EINVAL;
        return uzcd_raw_no_pages;
    }
    uzcd_raw_pages_record record{};
    record.block = block;
    if (uzcd_request(channel->device->fd, uzcd_code::raw_pages_in_block, &record) < 0) {
        return uzcd_raw_no_pages;
    }
    return record.pages;
}

int uzcd_raw_page_query(uzcd_channel *channel, uint16_t block, uint16_t page,
                        uint32_t *page_address, uint32_t *length) {
    uzcd_raw_page_record record{};
    record.block = block;
    record.page = page;
    record.length = uzcd_raw_no_address;
    record.page_address = uzcd_raw_no_address;
    record.third = uzcd_raw_no_address;
    int result = -1;
    if (channel == nullptr) {
        errno = EINVAL;
    } else {
        result = uzcd_request(channel->device->fd, uzcd_code::raw_page_query, &record);
    }
    if (page_address != nullptr) {
        *page_address = record.page_address;
    }
    if (length != nullptr) {
        *length = record.length;
    }
    return result;
}

uint32_t uzcd_raw_page_length(uzcd_channel *channel, uint16_t block, uint16_t page) {
    uint32_t length = uzcd_raw_no_length;
    uzcd_raw_page_query(channel, block, page, nullptr, &length);
    return length;
}

int uzcd_raw_erase_block(uzcd_channel *channel, uint16_t block) {
    if (channel == nullptr) {
        errno = EINVAL;
        return -1;
    }
    uzcd_raw_command_record command{};
    set_command(command, *channel, uzcd_raw_class_erase, erase_operation, block);
    return issue(channel, &command);
}

int uzcd_raw_write_pages(uzcd_channel *channel, uint16_t block, uint16_t page, const void *data,
                         uint32_t length, uint32_t value) {
    if (channel == nullptr || (data == nullptr && length != 0) || length == uzcd_raw_no_length) {
        errno = EINVAL;
        return -1;
    }
    uint32_t page_address = uzcd_raw_no_address;
    uzcd_raw_page_query(channel, block, page, &page_address, nullptr);

    const size_t total = sizeof(uzcd_raw_command_record) + size_t{length};
    // A buffer that cannot be had answers the errno value itself, not the request frame's -1.
    if (total < size_t{length}) {  // a size_t of 32 bits cannot hold the buffer
        errno = ENOMEM;
        return ENOMEM;
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[total]);
    if (!buffer) {
        errno = ENOMEM;
        return ENOMEM;
    }
    // The fixed part is built in place: the buffer is new storage of the record's size and
    // more, and the record is a packed type without alignment needs.
    auto *command = new (buffer.get()) uzcd_raw_command_record{};
    set_command(*command, *channel, uzcd_raw_class_page_write, page_write_operation, block);
    command->page_address = page_address;
    command->value = value;
    command->data_length = length;
    if (length != 0) {
        std::memcpy(buffer.get() + sizeof(uzcd_raw_command_record), data, length);
    }
    return issue(channel, command);
}

int uzcd_raw_write_page(uzcd_channel *channel, uint16_t block, uint16_t page, const void *data,
                        uint32_t length) {
    return uzcd_raw_write_pages(channel, block, page, data, length, 0);
}
