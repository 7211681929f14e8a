/*
 * Builds a text with one entry per graphics adapter, telling its DX12 resource binding tier or the
 * step that failed. The DXGI factory hands out adapters by index; each goes through description,
 * device creation and capability query, and the first failing step becomes that adapter's entry,
 * so one failure does not hide the adapters after it. COM pointers sit in scope holders, so the
 * early returns release them too.
 */
#include "game/hardware/dx12_probe.hpp"

#include <windows.h>

#include <d3d12.h>
#include <dxgi1_2.h>

#include <fmt/format.h>

#include <vector>

#include "game/hardware/win32/wide.hpp"

namespace dunevar::game::hardware {
namespace {

constexpr UINT max_adapters = 32;

std::string hresult_message(HRESULT hr) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and stores its
    // address here, hence the cast of a pointer to a pointer; LocalFree has to give it back.
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message;
    // A code the system has no text for leaves the message empty.
    if (n > 0 && buffer) message = platform::from_wide_lossy(std::span(reinterpret_cast<const char16_t*>(buffer), n));
    if (buffer) LocalFree(buffer);
    return hresult_text(static_cast<std::uint32_t>(hr), message);
}

// Releases a COM pointer when it leaves scope.
template <typename T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    // A copy would release the same reference twice.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
    // Meant for a holder that is still empty: a pointer already held would be overwritten without
    // its Release.
    void** out() { return reinterpret_cast<void**>(&p); }
};

std::string probe_adapter(UINT index, IDXGIAdapter1* adapter) {
    DXGI_ADAPTER_DESC1 desc{};
    if (HRESULT hr = adapter->GetDesc1(&desc); FAILED(hr))
        return fmt::format("Adapter {} description failed: {}", index, hresult_message(hr));
    const std::string name = wide_until_nul(desc.Description);
    ComRef<ID3D12Device> device;
    if (HRESULT hr = D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), device.out());
        FAILED(hr))
        return fmt::format("{}: DX12 device creation failed: {}", name, hresult_message(hr));
    if (!device.p) return fmt::format("{}: DX12 returned no device", name);
    D3D12_FEATURE_DATA_D3D12_OPTIONS options{};
    if (HRESULT hr = device.p->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof options); FAILED(hr))
        return fmt::format("{}: DX12 capability query failed: {}", name, hresult_message(hr));
    return binding_tier_line(name, static_cast<std::int32_t>(options.ResourceBindingTier));
}

}  // namespace

std::string probe_dx12_binding_tiers() {
    ComRef<IDXGIFactory1> factory;
    const HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.out());
    if (FAILED(hr)) return fmt::format("DXGI enumeration failed: {}", hresult_message(hr));
    if (!factory.p) return fmt::format("DXGI enumeration failed: {}", "no factory was returned");
    std::string text;
    for (UINT index = 0; index < max_adapters; ++index) {
        ComRef<IDXGIAdapter1> adapter;
        // Normally DXGI_ERROR_NOT_FOUND after the last adapter.
        if (FAILED(factory.p->EnumAdapters1(index, &adapter.p))) break;
        // Separates entries only: two adapters give one newline here, a single one gives none.
        if (!text.empty()) text += '\n';
        text += probe_adapter(index, adapter.p);
    }
    if (text.empty()) return "DXGI reported no graphics adapters.";
    return text;
}

}  // namespace dunevar::game::hardware
