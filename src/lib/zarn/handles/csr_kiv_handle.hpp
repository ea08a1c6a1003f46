/*
 * zarn::csr_kiv_handle (type id 3, "csr_kiv"): the register-access variant of the device
 * handle, meant to reach a card through its registers while no driver is loaded. On this
 * platform it cannot be opened or mapped (error 15, "Not supported on current OS."), its
 * creators answer 15 and its iteration finds nothing, so a caller that picks the
 * register-access entry points simply finds no device. It keeps its type id, name and
 * schema so that the exported functions answer in the regular way.
 *
 * The kind keeps one entry in the shutdown registry: the first iteration (or construction)
 * adds it, zarn_fini runs it once, and the next iteration adds it again.
 */
#ifndef ZARN_HANDLES_CSR_KIV_HANDLE_HPP
#define ZARN_HANDLES_CSR_KIV_HANDLE_HPP

#include <zarn/error.h>

#include <cstdint>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_base_handle.hpp"

namespace zarn {

class csr_kiv_handle : public kind_class<ZARN_HANDLE_TYPE_CSR_KIV, kiv_base_handle> {
  public:
    csr_kiv_handle();
    // The form that names the card by a 32-bit number (kept, never used on this platform).
    explicit csr_kiv_handle(std::uint32_t number);
    ~csr_kiv_handle() override;

    qim_error_code_t open(qim_error_t *err) override;
    qim_error_code_t close(qim_error_t *err) override;
    bool is_open(qim_error_t *err) override;
    // Opens first; the open answers 15, which is returned with no status recorded.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;
    // pci_addr's text, or null when it has none.
    const char *device_locator() const override;
    qim_error_code_t map_registers(qim_error_t *err) override;
    csr_context *register_context() override;
    qim_error_code_t unmap_registers(qim_error_t *err) override;

  protected:
    // The loaders that would run behind a successful open, from groups/csr_kiv.def.
    qim_error_code_t load_group_behind_open(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_unsupported(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_current_errors(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_current_info(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_optrom(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_nothing(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_current_warnings(std::uint16_t group, qim_error_t *err);

  private:
    std::uint16_t open_count_ = 0;
    csr_context *registers_ = nullptr;
    std::uint32_t number_ = 0;
    std::uint32_t mapped_ = 0;
};

// Kind operations (bodies of the exported functions): every creator sets *out to null and
// answers 15; the iteration registers the shutdown entry and answers false.
qim_error_code_t csr_kiv_create_by_copy(csr_kiv_handle **out, qim_error_t *err);
qim_error_code_t csr_kiv_create_by_pci_addr(csr_kiv_handle **out, qim_error_t *err);
qim_error_code_t csr_kiv_create_by_pci_addr_str(csr_kiv_handle **out, qim_error_t *err);
bool csr_kiv_iterate(csr_kiv_handle **previous, bool release_previous, qim_error_t *err);

// Whether the kind's shutdown entry is in the registry now.
bool csr_kiv_fini_registered();

// Null for null and for any other class.
csr_kiv_handle *as_csr_kiv_handle(handle_base *handle);

}  // namespace zarn

#endif
