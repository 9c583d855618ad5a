/*
 * Implements the audio port interfaces on COM: a port creates an enumerator, which yields devices;
 * a device activates a client, and the client hands out a capture or render service and a running
 * stream. The wrappers keep their COM objects in ComPtr, so an object obtained from another does
 * not depend on that wrapper staying alive. Calls returning AudioResult report a failure with the
 * system's text and code. A client has to be used in order: mixFormat, which stores the format,
 * then one of the initialize calls, then the service and start.
 */
#include "win/wasapi_audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

// Before initguid.h, so that only the property keys below are defined in this file.
#include "win/com_object.hpp"

#include <initguid.h>  // defines the property keys below in this file

#include <functiondiscoverykeys_devpkey.h>
#include <propidl.h>

namespace quorvane {
namespace {

using Microsoft::WRL::ComPtr;

// 200 ms in 100-ns units: room for many 10 ms polls.
constexpr REFERENCE_TIME kBufferDuration = 2'000'000;

// For memory that COM allocates and the caller must free, here the mix format and the endpoint id.
struct CoTaskMemFreer {
    void operator()(void* memory) const { CoTaskMemFree(memory); }
};
template <class T>
using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemFreer>;

// FormatMessageW allocates its text with LocalAlloc, so it must go back through LocalFree and not
// CoTaskMemFree.
struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// Converts in two passes, the first only measuring. A null pointer, an empty text and a failed
// conversion all give an empty string.
std::string toUtf8(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') {
        return {};
    }
    // The length -1 makes the size count the terminating null: "Mic" measures 4. So 0 is a failure
    // and 1 an empty text.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    // Drops the null that the conversion wrote, which would otherwise count as part of the string:
    // 4 becomes 3 for "Mic".
    utf8.resize(static_cast<std::size_t>(size) - 1);
    return utf8;
}

// The system's text for the code, followed by the code itself (many audio codes have no text).
AudioError systemError(HRESULT hr) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the buffer argument receives a pointer, hence the cast of its address.
    // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed for them.
    // Without a text for the code, `buffer` stays null and toUtf8 returns an empty string.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreer> owned(buffer);
    std::string text = toUtf8(buffer);
    // The message ends in a line break, which would separate it from the code: "Access is
    // denied.\r\n" becomes "Access is denied. (0x80070005)".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return {text.empty() ? std::string(code) : text + " (" + code + ")"};
}

// Holds the calling thread's COM initialization for the object's lifetime. It must be destroyed on
// the thread that created it, after the COM objects used there are released.
class WasapiApartment final : public AudioApartment {
  public:
    // S_FALSE, meaning the thread was already initialized in this model, also counts as success
    // and needs its own CoUninitialize.
    WasapiApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~WasapiApartment() override {
        // Leave only what was entered: a failed call (another apartment model) did not count.
        if (SUCCEEDED(hr_)) {
            CoUninitialize();
        }
    }
    // A copy would leave the apartment a second time for a single entry.
    WasapiApartment(const WasapiApartment&) = delete;
    WasapiApartment& operator=(const WasapiApartment&) = delete;

  private:
    HRESULT hr_;
};

// Reads captured packets one at a time: nextPacketSize, getBuffer, then releaseBuffer before the
// next getBuffer.
class WasapiCaptureClient final : public AudioCaptureClient {
  public:
    explicit WasapiCaptureClient(ComPtr<IAudioCaptureClient> capture)
        : capture_(std::move(capture)) {}

    // The size is in frames, not samples or bytes; 0 means that no packet is waiting.
    AudioResult<std::uint32_t> nextPacketSize() override {
        UINT32 frames = 0;
        if (const HRESULT hr = capture_->GetNextPacketSize(&frames); FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return frames;
    }

    // The packet points straight into the endpoint's buffer, so its bytes must be used or copied
    // before releaseBuffer. An empty buffer is a success code, not a failure, and yields a packet
    // of 0 frames. The two positions are not passed on.
    AudioResult<CapturePacket> getBuffer() override {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 devicePosition = 0;
        UINT64 counterPosition = 0;
        const HRESULT hr =
            capture_->GetBuffer(&data, &frames, &flags, &devicePosition, &counterPosition);
        if (FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return CapturePacket{reinterpret_cast<const std::byte*>(data), frames, flags};
    }

    // WASAPI accepts the whole packet's frame count or 0; with 0 the same packet is offered again.
    void releaseBuffer(std::uint32_t frames) override { capture_->ReleaseBuffer(frames); }

  private:
    ComPtr<IAudioCaptureClient> capture_;
};

// How rendered samples are stored: the mix format's tag, or for the extensible tag the tag its
// sub-format GUID carries in its first field (KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT).
enum class RenderEncoding { Float32, Pcm16, Pcm32, Unsupported };

// Looks at both tag and sample width, since the tag alone does not give the storage size.
// Extensible with a sub-format field of 3 (float) and 32 bits gives Float32; 24-bit PCM gives
// Unsupported.
RenderEncoding renderEncoding(const WAVEFORMATEX& format) {
    WORD tag = format.wFormatTag;
    // 22 is the number of bytes that WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX. A smaller cbSize
    // means the sub-format may not be there to read, so the tag stays extensible and the format
    // ends up Unsupported.
    if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
        tag = static_cast<WORD>(
            reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat.Data1);
    }
    if (tag == WAVE_FORMAT_IEEE_FLOAT && format.wBitsPerSample == 32) {
        return RenderEncoding::Float32;
    }
    if (tag == WAVE_FORMAT_PCM && format.wBitsPerSample == 16) {
        return RenderEncoding::Pcm16;
    }
    if (tag == WAVE_FORMAT_PCM && format.wBitsPerSample == 32) {
        return RenderEncoding::Pcm32;
    }
    return RenderEncoding::Unsupported;
}

// Converts float samples to the integer type T. `out` must have room for samples.size() *
// sizeof(T) bytes.
template <class T>
void storeSamples(std::span<const float> samples, BYTE* out, double scale) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Clipping comes before scaling so that the result fits T: with the 16-bit scale 1.5
        // becomes 32767 and -1.5 becomes -32767. The arithmetic is in double because float cannot
        // hold 2147483647 exactly and would round it up, out of range.
        const double clipped = std::clamp(static_cast<double>(samples[i]), -1.0, 1.0);
        const auto value = static_cast<T>(std::lround(clipped * scale));
        // Copying bytes avoids assuming that `out` is aligned for T.
        std::memcpy(out + i * sizeof(T), &value, sizeof(T));
    }
}

// Needs both interfaces: the audio client knows the buffer's size and fill level, the render
// service gives access to its memory. `channels` must not be 0, as write() divides by it;
// renderClient() checks this.
class WasapiRenderClient final : public AudioRenderClient {
  public:
    WasapiRenderClient(ComPtr<IAudioClient> client, ComPtr<IAudioRenderClient> render,
                       RenderEncoding encoding, WORD channels)
        : client_(std::move(client)),
          render_(std::move(render)),
          encoding_(encoding),
          channels_(channels) {}

    // Padding is what is queued but not yet played: a buffer of 9600 frames with 2400 queued has
    // 7200 free.
    AudioResult<std::uint32_t> freeFrames() override {
        UINT32 size = 0;
        UINT32 padding = 0;
        if (const HRESULT hr = client_->GetBufferSize(&size); FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        if (const HRESULT hr = client_->GetCurrentPadding(&padding); FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        // The subtraction is unsigned, so without the comparison a padding above the size would
        // wrap to a huge count.
        return size > padding ? size - padding : 0u;
    }

    // Queues the samples as whole frames. Asking for more than freeFrames() reports makes
    // GetBuffer fail, and then nothing is written.
    AudioResult<void> write(std::span<const float> interleaved) override {
        // The division drops an incomplete last frame: 5 stereo samples make 2 frames.
        const auto frames = static_cast<UINT32>(interleaved.size() / channels_);
        if (frames == 0) {
            return {};
        }
        BYTE* data = nullptr;
        if (const HRESULT hr = render_->GetBuffer(frames, &data); FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        // Cut to the frames requested above, so that a leftover sample is not copied past the end
        // of the buffer: 4 of those 5 samples remain.
        const auto samples = interleaved.first(static_cast<std::size_t>(frames) * channels_);
        switch (encoding_) {
            case RenderEncoding::Float32:
                // Already in the endpoint's format, so the values are copied as they are, without
                // clipping.
                std::memcpy(data, samples.data(), samples.size_bytes());
                break;
            case RenderEncoding::Pcm16:
                storeSamples<std::int16_t>(samples, data, 32767.0);
                break;
            case RenderEncoding::Pcm32:
                storeSamples<std::int32_t>(samples, data, 2147483647.0);
                break;
            case RenderEncoding::Unsupported:
                break;  // not reached: renderClient() refuses such formats
        }
        // Each successful GetBuffer must be matched by a release before the next one, so nothing
        // between the two returns early. Flags of 0 mean the data is to be played as written, not
        // treated as silence.
        if (const HRESULT hr = render_->ReleaseBuffer(frames, 0); FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return {};
    }

  private:
    ComPtr<IAudioClient> client_;
    ComPtr<IAudioRenderClient> render_;
    RenderEncoding encoding_;
    WORD channels_;
};

// Stands for the running state of a client: destroying it stops the audio. It has its own
// reference, so the WasapiClient may be destroyed first.
class WasapiStream final : public AudioStream {
  public:
    explicit WasapiStream(ComPtr<IAudioClient> client) : client_(std::move(client)) {}
    ~WasapiStream() override { client_->Stop(); }
    // With a copy, the first of the two to be destroyed would stop the stream for the other.
    WasapiStream(const WasapiStream&) = delete;
    WasapiStream& operator=(const WasapiStream&) = delete;

  private:
    ComPtr<IAudioClient> client_;
};

// Wraps one IAudioClient, which can be initialized only once, so an object serves either loopback
// capture or rendering. `streamFlags` matter to initializeLoopback alone.
class WasapiClient final : public AudioClient {
  public:
    WasapiClient(ComPtr<IAudioClient> client, DWORD streamFlags)
        : client_(std::move(client)), streamFlags_(streamFlags) {}
    ~WasapiClient() override {
        format_.reset();
        client_.Reset();
    }
    WasapiClient(const WasapiClient&) = delete;
    WasapiClient& operator=(const WasapiClient&) = delete;

    // Fetches the shared-mode format and keeps the full structure for the later calls. The
    // returned summary has the tag as it stands, so an extensible format shows
    // WAVE_FORMAT_EXTENSIBLE and not its sub-format.
    AudioResult<MixFormat> mixFormat() override {
        WAVEFORMATEX* raw = nullptr;
        const HRESULT hr = client_->GetMixFormat(&raw);
        // Taken over before the check, so the memory is freed on each path. After a failure that
        // left `raw` null the stored format is empty, and the initialize calls refuse to run.
        format_.reset(raw);
        if (FAILED(hr) || raw == nullptr) {
            // A success code with no format would read as an error without a reason, so E_POINTER
            // replaces it.
            return std::unexpected(systemError(FAILED(hr) ? hr : E_POINTER));
        }
        return MixFormat{raw->wFormatTag, raw->nChannels, raw->nSamplesPerSec, raw->wBitsPerSample};
    }

    AudioResult<void> initializeLoopback() override {
        if (!format_) {
            return std::unexpected(systemError(E_POINTER));
        }
        // The stored structure is passed whole, including any extensible part that MixFormat
        // leaves out. The period is 0, as shared mode requires: the audio engine sets its own.
        const HRESULT hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, streamFlags_,
                                               kBufferDuration, 0, format_.get(), nullptr);
        if (FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return {};
    }

    // Works only after initializeLoopback; WASAPI refuses the service on an uninitialized client.
    AudioResult<std::unique_ptr<AudioCaptureClient>> captureClient() override {
        ComPtr<IAudioCaptureClient> capture;
        if (const HRESULT hr = client_->GetService(IID_PPV_ARGS(&capture)); FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return std::make_unique<WasapiCaptureClient>(std::move(capture));
    }

    AudioResult<void> initializeRender() override {
        if (!format_) {
            return std::unexpected(systemError(E_POINTER));
        }
        // Flags are 0 here, not streamFlags_: the loopback flag would open the endpoint for
        // capture instead of playback.
        const HRESULT hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kBufferDuration, 0,
                                               format_.get(), nullptr);
        if (FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return {};
    }

    // Works only after initializeRender. The format is checked before the service is requested, so
    // a WasapiRenderClient exists only with an encoding it can write and at least one channel.
    AudioResult<std::unique_ptr<AudioRenderClient>> renderClient() override {
        if (!format_) {
            return std::unexpected(systemError(E_POINTER));
        }
        const RenderEncoding encoding = renderEncoding(*format_);
        if (encoding == RenderEncoding::Unsupported || format_->nChannels == 0) {
            return std::unexpected(systemError(AUDCLNT_E_UNSUPPORTED_FORMAT));
        }
        ComPtr<IAudioRenderClient> render;
        if (const HRESULT hr = client_->GetService(IID_PPV_ARGS(&render)); FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return std::make_unique<WasapiRenderClient>(client_, std::move(render), encoding,
                                                    format_->nChannels);
    }

    // The caller must keep the returned stream for as long as audio should run; dropping it stops
    // the client at once.
    AudioResult<std::unique_ptr<AudioStream>> start() override {
        if (const HRESULT hr = client_->Start(); FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return std::make_unique<WasapiStream>(client_);
    }

  private:
    ComPtr<IAudioClient> client_;
    CoTaskMemPtr<WAVEFORMATEX> format_;
    DWORD streamFlags_;
};

// Wraps an endpoint and carries the stream flags on to the clients it activates.
class WasapiDevice final : public AudioDevice {
  public:
    WasapiDevice(ComPtr<IMMDevice> device, DWORD streamFlags)
        : device_(std::move(device)), streamFlags_(streamFlags) {}

    // An empty string stands for a failure, as this call has no way to return an error.
    std::string id() override {
        wchar_t* raw = nullptr;
        const HRESULT hr = device_->GetId(&raw);
        const CoTaskMemPtr<wchar_t> owned(raw);
        return FAILED(hr) ? std::string() : toUtf8(raw);
    }

    // No value when the property store cannot be opened or the name is missing or not a string.
    std::optional<std::string> friendlyName() override {
        ComPtr<IPropertyStore> store;
        if (FAILED(device_->OpenPropertyStore(STGM_READ, &store))) {
            return std::nullopt;
        }
        PROPVARIANT value;
        // Gives PropVariantClear below a valid empty value even when GetValue fails without
        // filling it in.
        PropVariantInit(&value);
        const HRESULT hr = store->GetValue(PKEY_Device_FriendlyName, &value);
        std::optional<std::string> name;
        if (SUCCEEDED(hr) && value.vt == VT_LPWSTR) {
            name = toUtf8(value.pwszVal);
        }
        // Clearing frees the string inside `value`, so it has to follow the copy made by toUtf8.
        PropVariantClear(&value);
        return name;
    }

    // Each call activates a separate, uninitialized client, which is how to begin again after one
    // has been initialized.
    AudioResult<std::unique_ptr<AudioClient>> activateClient() override {
        ComPtr<IAudioClient> client;
        const HRESULT hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                             reinterpret_cast<void**>(client.GetAddressOf()));
        if (FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return std::make_unique<WasapiClient>(std::move(client), streamFlags_);
    }

  private:
    ComPtr<IMMDevice> device_;
    DWORD streamFlags_;
};

// A snapshot of the endpoints from when the collection was made; later arrivals need a new list.
class WasapiDeviceList final : public AudioDeviceList {
  public:
    explicit WasapiDeviceList(ComPtr<IMMDeviceCollection> collection)
        : collection_(std::move(collection)) {}

    // A failure counts as 0, so a loop over the list simply does nothing.
    std::size_t count() override {
        UINT count = 0;
        if (FAILED(collection_->GetCount(&count))) {
            return 0;
        }
        return count;
    }

    // Null when the index is out of range or the device cannot be fetched, so callers must check.
    std::unique_ptr<AudioDevice> item(std::size_t index) override {
        ComPtr<IMMDevice> device;
        if (FAILED(collection_->Item(static_cast<UINT>(index), &device))) {
            return nullptr;
        }
        return wasapiDevice(std::move(device), AUDCLNT_STREAMFLAGS_LOOPBACK);
    }

  private:
    ComPtr<IMMDeviceCollection> collection_;
};

// Passes the system's device notices on as one "something changed" call. The system calls it on
// a thread of its own and forbids waiting there, so it only calls `changed`, which must be as
// quick.
class DeviceNotices final : public win::ComObject<DeviceNotices, IMMNotificationClient> {
  public:
    // `changed` is called without a check, so it must hold a function, and it must cope with
    // running on the system's thread.
    explicit DeviceNotices(std::function<void()> changed) : changed_(std::move(changed)) {}

    [[nodiscard]] static const GUID& interfaceId() { return __uuidof(IMMNotificationClient); }

    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override {
        changed_();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override {
        changed_();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override {
        changed_();
        return S_OK;
    }
    // Only the role the capture follows: the other roles' defaults move on their own.
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // The flow is tested too: a new default communications microphone arrives with the same
        // role but eCapture, and is ignored.
        if (flow == eRender && role == eCommunications) {
            changed_();
        }
        return S_OK;
    }
    // Property changes, such as a renamed device, are not reported.
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        return S_OK;
    }

  private:
    friend class win::ComObject<DeviceNotices, IMMNotificationClient>;

    // Private, so the object cannot live on the stack or be deleted from outside; the befriended
    // base can still reach it.
    ~DeviceNotices() = default;

    std::function<void()> changed_;
};

// The registration of a DeviceNotices with the enumerator; unregistered before the enumerator
// and the notice object are released.
class WasapiChangeWatch final : public AudioChangeWatch {
  public:
    // To be created only after the registration succeeded, since the destructor undoes it.
    WasapiChangeWatch(ComPtr<IMMDeviceEnumerator> enumerator, ComPtr<IMMNotificationClient> client)
        : enumerator_(std::move(enumerator)), client_(std::move(client)) {}
    // The body runs before the members are released, so both objects still exist here. Do not
    // destroy the watch from inside `changed`: unregistering within a notification can deadlock.
    ~WasapiChangeWatch() override {
        enumerator_->UnregisterEndpointNotificationCallback(client_.Get());
    }

  private:
    ComPtr<IMMDeviceEnumerator> enumerator_;
    ComPtr<IMMNotificationClient> client_;
};

class WasapiEnumerator final : public AudioDeviceEnumerator {
  public:
    explicit WasapiEnumerator(ComPtr<IMMDeviceEnumerator> enumerator)
        : enumerator_(std::move(enumerator)) {}

    // Disabled and unplugged endpoints are left out by the state filter.
    AudioResult<std::unique_ptr<AudioDeviceList>> activeRenderDevices() override {
        ComPtr<IMMDeviceCollection> collection;
        const HRESULT hr =
            enumerator_->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection);
        if (FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return std::make_unique<WasapiDeviceList>(std::move(collection));
    }

    // Having no such endpoint is also reported as an error, not as a null device.
    AudioResult<std::unique_ptr<AudioDevice>> defaultCommunicationsRender() override {
        ComPtr<IMMDevice> device;
        const HRESULT hr = enumerator_->GetDefaultAudioEndpoint(eRender, eCommunications, &device);
        if (FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return wasapiDevice(std::move(device), AUDCLNT_STREAMFLAGS_LOOPBACK);
    }

    std::unique_ptr<AudioChangeWatch> watchChanges(std::function<void()> changed) override {
        ComPtr<IMMNotificationClient> client;
        // Attach takes over the pointer without adding a reference, counting on the one a new
        // object starts with.
        client.Attach(new DeviceNotices(std::move(changed)));
        if (FAILED(enumerator_->RegisterEndpointNotificationCallback(client.Get()))) {
            return nullptr;  // the capture still finds out by failing, and by its retries
        }
        // The watch shares the enumerator, so it can outlive this wrapper.
        return std::make_unique<WasapiChangeWatch>(enumerator_, std::move(client));
    }

  private:
    ComPtr<IMMDeviceEnumerator> enumerator_;
};

class WasapiPort final : public AudioPort {
  public:
    std::unique_ptr<AudioApartment> enterApartment() override {
        return std::make_unique<WasapiApartment>();
    }

    // The calling thread must already be in a COM apartment, normally through enterApartment, or
    // CoCreateInstance fails.
    AudioResult<std::unique_ptr<AudioDeviceEnumerator>> createEnumerator() override {
        ComPtr<IMMDeviceEnumerator> enumerator;
        const HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                            IID_PPV_ARGS(&enumerator));
        if (FAILED(hr)) {
            return std::unexpected(systemError(hr));
        }
        return std::make_unique<WasapiEnumerator>(std::move(enumerator));
    }
};

}  // namespace

// The port has no state and making it does not touch COM, so it can be created before any
// apartment is entered.
std::shared_ptr<AudioPort> makeWasapiAudioPort() {
    return std::make_shared<WasapiPort>();
}

std::unique_ptr<AudioDevice> wasapiDevice(ComPtr<IMMDevice> device, DWORD streamFlags) {
    return std::make_unique<WasapiDevice>(std::move(device), streamFlags);
}

}  // namespace quorvane
