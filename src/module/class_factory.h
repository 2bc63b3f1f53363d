// The class factory of the provider's class and the two COM entry points behind the exports.
#pragma once
#include "module/com_interfaces.h"

namespace dvx::module {

class CClassFactory final : public com::IClassFactory {
public:
    com::HRESULT DVX_STDCALL QueryInterface(const com::IID& riid, void** ppv) noexcept override;
    com::ULONG DVX_STDCALL AddRef() noexcept override;
    com::ULONG DVX_STDCALL Release() noexcept override;
    com::HRESULT DVX_STDCALL CreateInstance(com::IUnknown* outer, const com::IID& riid, void** ppv) noexcept override;
    com::HRESULT DVX_STDCALL LockServer(com::BOOL lock) noexcept override;
    virtual ~CClassFactory() = default;

private:
    std::uint32_t reference_count_ = 1;
};

com::HRESULT dll_get_class_object(const com::CLSID& clsid, const com::IID& riid, void** ppv) noexcept;

}  // namespace dvx::module
