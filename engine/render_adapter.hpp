#pragma once
// Resource: what the renderer runs on, inserted once the backend has its
// device. Absent with the null renderer and before a device was chosen.

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
enum class RenderBackendKind : std::uint8_t { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };

struct RenderAdapterInfo {
    std::string name;         // the device as its driver names it
    DeviceType device_type = DeviceType::Other;
    RenderBackendKind backend = RenderBackendKind::Noop;
    std::string driver;       // the driver's maker
    std::string driver_info;  // the driver's version text
};

constexpr std::string_view device_type_name(DeviceType t) {
    switch (t) {
        case DeviceType::Other: return "Other";
        case DeviceType::IntegratedGpu: return "IntegratedGpu";
        case DeviceType::DiscreteGpu: return "DiscreteGpu";
        case DeviceType::VirtualGpu: return "VirtualGpu";
        case DeviceType::Cpu: return "Cpu";
    }
    return "Other";
}

constexpr std::string_view backend_name(RenderBackendKind b) {
    switch (b) {
        case RenderBackendKind::Noop: return "Noop";
        case RenderBackendKind::Vulkan: return "Vulkan";
        case RenderBackendKind::Metal: return "Metal";
        case RenderBackendKind::Dx12: return "Dx12";
        case RenderBackendKind::Gl: return "Gl";
        case RenderBackendKind::BrowserWebGpu: return "BrowserWebGpu";
    }
    return "Noop";
}

// The device type a GL renderer string tells: the software rasterisers
// (llvmpipe, softpipe, SwiftShader, Microsoft's and Apple's software
// renderers) are Cpu; OpenGL does not tell the other kinds apart.
DeviceType gl_device_type(std::string_view renderer);

}  // namespace engine
