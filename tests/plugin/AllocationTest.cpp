// Real-time safety and ownership, measured with the global allocation functions replaced by
// counting ones: processReplacing allocates nothing, the entry allocates nothing for a host it
// refuses, and closing an instance releases everything the instance allocated.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "plugin/AmpPlugin.h"
#include "plugin/HostBuffers.h"
#include "vst/Opcodes.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> releases{0};

void* allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}

void release(void* p)
{
    if (p == nullptr)
        return;
    if (counting.load(std::memory_order_relaxed))
        releases.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

// Counts the allocations and releases made while it lives.
class AllocationWindow {
public:
    AllocationWindow()
    {
        allocations = 0;
        releases = 0;
        counting = true;
    }
    ~AllocationWindow() { stop(); }
    void stop() { counting = false; }
    long allocated() const { return allocations.load(); }
    long released() const { return releases.load(); }
};

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

struct Buffers {
    explicit Buffers(std::size_t frames)
        : in0(drovask_test::noise(frames, 0.5f)), in1(frames, 0.0f), out0(frames), out1(frames)
    {
    }
    std::vector<float> in0, in1, out0, out1;
    float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
};

TEST(RealTimeSafety, CountingSeesTheInstanceAllocations)
{
    // Without this the zero counts below would prove nothing.
    AllocationWindow window;
    std::unique_ptr<AmpPlugin> plugin(new AmpPlugin(drovask_test::versionHost));
    plugin.reset();
    window.stop();
    EXPECT_GE(window.allocated(), 5);  // the instance and its four stages at least
    EXPECT_EQ(window.released(), window.allocated());
}

TEST(RealTimeSafety, ProcessReplacingAllocatesNothing)
{
    std::unique_ptr<AmpPlugin> plugin(new AmpPlugin(drovask_test::versionHost));
    Buffers block(4096);
    Buffers hostile(256);
    for (float& x : hostile.in0)
        x = std::numeric_limits<float>::quiet_NaN();

    struct Step {
        float rate;
        VstInt32 frames;
        Buffers* buffers;
    };
    // First block, steady blocks, empty and negative blocks, rate changes that switch the
    // oversampling, a non-finite input that makes the chain recover, and an unusable rate.
    const Step steps[] = {
        {44100.0f, 4096, &block}, {44100.0f, 1, &block},     {44100.0f, 0, &block},
        {44100.0f, -3, &block},   {96000.0f, 4096, &block},  {48000.0f, 333, &block},
        {44100.0f, 256, &hostile}, {44100.0f, 4096, &block}, {0.0f, 64, &block},
        {std::numeric_limits<float>::quiet_NaN(), 64, &block}, {44100.0f, 64, &block},
    };
    for (const Step& step : steps) {
        plugin->setSampleRate(step.rate);
        plugin->setParameter(kParamDrive, step.rate > 50000.0f ? 0.9f : 0.2f);
        AllocationWindow window;
        plugin->processReplacing(step.buffers->inputs, step.buffers->outputs, step.frames);
        window.stop();
        EXPECT_EQ(window.allocated(), 0) << "rate " << step.rate << ", " << step.frames << " frames";
        EXPECT_EQ(window.released(), 0) << "rate " << step.rate << ", " << step.frames << " frames";
    }
}

// The module, loaded as a host loads it.
class LoadedModule {
public:
    LoadedModule() : handle_(dlopen(DROVASK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedModule()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    using Entry = AEffect* (*)(audioMasterCallback);
    Entry entry() const
    {
        return handle_ != nullptr ? reinterpret_cast<Entry>(dlsym(handle_, "VSTPluginMain")) : nullptr;
    }

private:
    void* handle_;
};

VstIntPtr VSTCALLBACK refusingHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

TEST(ModuleOwnership, EntryAllocatesNothingForAHostWithoutVersionAndCloseReleasesEverything)
{
    LoadedModule module;
    const LoadedModule::Entry entry = module.entry();
    ASSERT_NE(entry, nullptr) << dlerror();

    {
        AllocationWindow window;
        AEffect* refused = entry(refusingHost);
        window.stop();
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(window.allocated(), 0);
    }

    Buffers block(512);
    AllocationWindow window;
    AEffect* effect = entry(drovask_test::versionHost);
    ASSERT_NE(effect, nullptr);
    const long created = window.allocated();
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    const long beforeProcessing = window.allocated();
    effect->processReplacing(effect, block.inputs, block.outputs, 512);
    EXPECT_EQ(window.allocated(), beforeProcessing) << "processReplacing through the module allocated";
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    window.stop();

    // The module's allocations reach the replaced functions, so the counts mean something.
    EXPECT_GE(created, 5);
    EXPECT_EQ(window.released(), window.allocated()) << "closing the instance leaked";
}

}  // namespace
