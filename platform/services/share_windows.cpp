/*
 * Opens the Windows share sheet over a window, using WinRT interfaces declared by hand. share()
 * stores a Payload in the window's Registration and asks for the sheet; Windows then raises
 * DataRequested, and DataRequestedHandler passes the current payload to fillPackage(), which
 * supplies title, text and bitmap. A window is registered at its first share and reused by later
 * ones, and Platform removes the handlers before their payloads are destroyed. Failures in share()
 * become ShareError, while a failure to fill the package is reported to the sheet.
 */
#include "services/share.h"

#include <atomic>
#include <eventtoken.h>
#include <inspectable.h>
#include <map>
#include <QFileInfo>
#include <roapi.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <windows.h>
#include <winstring.h>

// The share sheet for a desktop window. MinGW's headers do not declare the WinRT data-transfer
// interfaces: each is declared here up to the last method called, every slot before it in its
// ABI order.

namespace zestrel::services {

namespace {

// COM finds interfaces by these ids alone, so each must match the system's value exactly; a wrong
// digit shows up only at run time, as a failed query or activation.
constexpr IID iidDataTransferManager = {
    0xa5caee9b, 0x8708, 0x49d1, {0x8d, 0x36, 0x67, 0xd2, 0x5a, 0x8d, 0xa0, 0x0c}};
// TypedEventHandler<DataTransferManager, DataRequestedEventArgs>, derived from its signature.
constexpr IID iidDataRequestedHandler = {
    0xec6f9cc8, 0x46d0, 0x5e0e, {0xb4, 0xd2, 0x7d, 0x77, 0x73, 0xae, 0x37, 0xa0}};
constexpr IID iidAgileObject = {
    0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
constexpr IID iidRandomAccessStream = {
    0x905a0fe1, 0xbc53, 0x11df, {0x8c, 0x49, 0x00, 0x1e, 0x4f, 0xc6, 0x86, 0xda}};
constexpr IID iidRandomAccessStreamReferenceStatics = {
    0x857309dc, 0x3fbf, 0x4e7d, {0x98, 0x6f, 0xef, 0x3b, 0x1a, 0x07, 0xa9, 0x64}};
constexpr IID iidDataTransferManagerInterop = {
    0x3a3dcd6c, 0x3eab, 0x43dc, {0xbc, 0xde, 0x45, 0x67, 0x1c, 0xe8, 0x00, 0xc8}};

// COM objects end through Release(), never through delete: their interfaces have no destructor
// in the ABI, and a virtual one would shift every slot.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct IDataPackagePropertySet : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) = 0;
};

// Calls go by position in the vtable. IInspectable takes slots 0 to 5, which puts get_Properties
// at 7, SetText at 16 and SetBitmap at 21; dropping or moving an unused method would make these
// calls land on another one.
struct IDataPackage : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetView(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Properties(IDataPackagePropertySet** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RequestedOperation(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RequestedOperation(int value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_OperationCompleted(IUnknown* handler,
                                                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_OperationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Destroyed(IUnknown* handler,
                                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetData(HSTRING formatId, IInspectable* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDataProvider(HSTRING formatId, IUnknown* provider) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetText(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUri(IInspectable* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHtmlFormat(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResourceMap(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRtf(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBitmap(IInspectable* value) = 0;
};

// get_Data is slot 6 and FailWithDisplayText slot 9; the two methods between them are never called
// here but hold the distance.
struct IDataRequest : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Data(IDataPackage** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Data(IDataPackage* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Deadline(INT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE FailWithDisplayText(HSTRING value) = 0;
};

struct IDataRequestedEventArgs : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Request(IDataRequest** value) = 0;
};

struct IDataTransferManager : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE add_DataRequested(IUnknown* handler,
                                                        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DataRequested(EventRegistrationToken token) = 0;
};

// CreateFromStream is reached at slot 8, behind the two unused factories.
struct IRandomAccessStreamReferenceStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateFromFile(IInspectable* file, IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFromUri(IInspectable* uri, IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFromStream(IInspectable* stream,
                                                       IInspectable** value) = 0;
};

#pragma GCC diagnostic pop

// shcore.dll, Windows 8 and later; looked up at run time as MinGW declares it nowhere.
using CreateRandomAccessStreamOverStreamFn = HRESULT(WINAPI*)(IStream*, int, REFIID, void**);

// Owns one COM reference and releases it at the end of its scope. Copying is deleted because two
// owners would release the same reference twice.
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p_)
            p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    // Hands out the address for an out parameter without releasing what is held, so it belongs on
    // an empty pointer; a second use would leak the first reference.
    T** put() { return &p_; }
    void** putVoid() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

// Owns a WinRT string made from a copy of the text. A temporary lives until the end of the full
// expression, long enough for the call it is passed to. Empty text gives a null handle, which
// WinRT reads as the empty string and WindowsDeleteString() accepts.
class HString {
public:
    explicit HString(const QString& text) {
        WindowsCreateString(reinterpret_cast<LPCWSTR>(text.utf16()),
                            static_cast<UINT32>(text.size()), &value_);
    }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    ~HString() { WindowsDeleteString(value_); }
    HSTRING get() const { return value_; }

private:
    HSTRING value_ = nullptr;
};

struct Payload {
    QString path;
    QString title;
    QString text;
};

// The bitmap of the data package: the PNG file as a WinRT stream.
HRESULT bitmapReference(const QString& path, IInspectable** reference) {
    const HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore)
        return HRESULT_FROM_WIN32(GetLastError());
    const auto createOverStream = reinterpret_cast<CreateRandomAccessStreamOverStreamFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "CreateRandomAccessStreamOverStream")));
    // Reported as a result, not thrown: this runs inside a COM callback, which no C++ exception
    // may leave.
    if (!createOverStream)
        return E_NOTIMPL;
    // File stream, WinRT stream and stream reference build on one another, so each step returns
    // its own error before the next uses its result. The local pointers drop their references on
    // every way out.
    ComPtr<IStream> file;
    HRESULT result =
        SHCreateStreamOnFileEx(reinterpret_cast<LPCWSTR>(path.utf16()),
                               STGM_READ | STGM_SHARE_DENY_WRITE, 0, FALSE, nullptr, file.put());
    if (FAILED(result))
        return result;
    ComPtr<IInspectable> stream;
    result = createOverStream(file.get(), 0, iidRandomAccessStream, stream.putVoid());
    if (FAILED(result))
        return result;
    ComPtr<IRandomAccessStreamReferenceStatics> statics;
    const HString className(QStringLiteral("Windows.Storage.Streams.RandomAccessStreamReference"));
    result = RoGetActivationFactory(className.get(), iidRandomAccessStreamReferenceStatics,
                                    statics.putVoid());
    if (FAILED(result))
        return result;
    return statics->CreateFromStream(stream.get(), reference);
}

// Fills the request in order and stops at the first failure, whose code stays in result. If the
// file has vanished by now, title and text are already set when bitmapReference() fails; the
// request is then marked as failed, so the half-filled package is not offered.
HRESULT fillPackage(IDataRequestedEventArgs* args, const Payload& payload) {
    ComPtr<IDataRequest> request;
    HRESULT result = args->get_Request(request.put());
    // Without the request there is nothing to attach a failure text to, so only the code goes
    // back.
    if (FAILED(result))
        return result;
    ComPtr<IDataPackage> package;
    ComPtr<IDataPackagePropertySet> properties;
    ComPtr<IInspectable> bitmap;
    if (SUCCEEDED(result = request->get_Data(package.put())) &&
        SUCCEEDED(result = package->get_Properties(properties.put())) &&
        SUCCEEDED(result = properties->put_Title(HString(payload.title).get())) &&
        SUCCEEDED(result = package->SetText(HString(payload.text).get())) &&
        SUCCEEDED(result = bitmapReference(payload.path, bitmap.put())) &&
        SUCCEEDED(result = package->SetBitmap(bitmap.get())))
        return S_OK;
    request->FailWithDisplayText(
        HString(QStringLiteral("Das Bild konnte nicht geteilt werden.")).get());
    return result;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct IDataRequestedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* sender,
                                             IDataRequestedEventArgs* args) = 0;
};

// The DataRequested handler: fills the package with what was last shared from its window.
class DataRequestedHandler final : public IDataRequestedHandler {
public:
    // Takes the address of the registration's pointer, not the payload itself, so that a later
    // share from the same window is seen without registering again.
    explicit DataRequestedHandler(std::shared_ptr<const Payload>* payload)
        : payload_(payload) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // Answering to the agile id tells COM that the handler may be called from any apartment
        // directly, without a proxy.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iidAgileObject) ||
            IsEqualIID(iid, iidDataRequestedHandler)) {
            *object = this;
            // The caller receives a reference of its own and must release it.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local, as the member can no longer be read after the object has deleted
        // itself.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(IInspectable* sender, IDataRequestedEventArgs* args) override {
        Q_UNUSED(sender)
        const std::shared_ptr<const Payload> payload = *payload_;
        // The local copy above keeps this payload alive while the package is filled, even if
        // share() puts a new one in its place. Null means nothing was shared yet.
        return payload ? fillPackage(args, *payload) : E_UNEXPECTED;
    }

private:
    // Private, so that only Release() can end the object.
    ~DataRequestedHandler() = default;

    // Starts at one for the creator, which gives that reference up after registering.
    std::atomic<ULONG> references_{1};
    // Owned by the window's registration, which removes this handler before it goes.
    std::shared_ptr<const Payload>* payload_;
};

#pragma GCC diagnostic pop

// Eight hexadecimal digits padded with zeros, the form in which Windows documents its codes:
// E_NOTIMPL becomes 0x80004001.
QString hresultText(HRESULT result) {
    return QStringLiteral("0x%1").arg(static_cast<unsigned long>(result), 8, 16, QLatin1Char('0'));
}

} // namespace

class Share::Platform {
public:
    // Must finish before the map is destroyed, since a handler still registered would point at a
    // payload that is gone. Every entry left here has a manager, because share() erases those
    // whose setup failed.
    ~Platform() {
        for (auto& [window, registration] : registrations_)
            registration.manager->remove_DataRequested(registration.token);
    }

    // The text is the sheet's title and the shared text both.
    void share(const QString& path, const QString& text, HWND window) {
        ComPtr<IDataTransferManagerInterop> interop;
        const HString className(
            QStringLiteral("Windows.ApplicationModel.DataTransfer.DataTransferManager"));
        HRESULT result = RoGetActivationFactory(className.get(), iidDataTransferManagerInterop,
                                                interop.putVoid());
        if (FAILED(result))
            fail(result);
        // Creates an empty entry for a window not seen before; its null manager marks that the
        // handler still has to be registered. Later shares skip that step, so one window never has
        // two handlers.
        Registration& registration = registrations_[window];
        if (!registration.manager.get()) {
            result = interop->GetForWindow(window, iidDataTransferManager,
                                           registration.manager.putVoid());
            if (FAILED(result)) {
                // Erased before fail() throws, as the destructor would otherwise call through the
                // null manager.
                registrations_.erase(window);
                fail(result);
            }
            auto* handler = new DataRequestedHandler(&registration.payload);
            result = registration.manager->add_DataRequested(handler, &registration.token);
            // Gives up the creator's reference. On success the event holds its own and keeps the
            // handler alive; on failure the count falls from one to zero and the handler deletes
            // itself.
            handler->Release();
            if (FAILED(result)) {
                // An entry left with a manager but no handler would make the next share skip
                // registration and open a sheet that nobody fills.
                registrations_.erase(window);
                fail(result);
            }
        }
        // Set before the sheet is requested, because DataRequested reads it. A new object is made
        // instead of changing the old one, which a running handler may still hold.
        registration.payload = std::make_shared<const Payload>(Payload{path, text, text});
        result = interop->ShowShareUIForWindow(window);
        if (FAILED(result))
            fail(result);
    }

private:
    struct Registration {
        ComPtr<IDataTransferManager> manager;
        EventRegistrationToken token{};
        std::shared_ptr<const Payload> payload;
    };

    // Marked noreturn because callers rely on the throw: the code after each call assumes the step
    // succeeded.
    [[noreturn]] static void fail(HRESULT result) {
        throw ShareError(QStringLiteral("Windows hat das Teilen abgelehnt (%1).")
                             .arg(hresultText(result))
                             .toStdString());
    }

    // Node-based: the handlers point at their registration's payload.
    std::map<HWND, Registration> registrations_;
};

Share::Share(QObject* parent)
    : QObject(parent)
    , platform_(std::make_unique<Platform>()) {}

Share::~Share() = default;

QCoro::Task<void> Share::shareFile(QString path, QString mimeType, QString text,
                                   QPointer<QWindow> window) {
    Q_UNUSED(mimeType)
    if (!QFileInfo(path).isFile())
        throw ShareError(QStringLiteral("Die Datei %1 gibt es nicht.").arg(path).toStdString());
    // The QPointer turns null when the window is destroyed, so a window closed before the call
    // ends up here.
    if (!window)
        throw ShareError("Es gibt kein Fenster, über dem geteilt werden könnte.");
    // The file is opened only when Windows asks for the data. Making the path absolute now keeps
    // it valid should the current directory change in between.
    platform_->share(QFileInfo(path).absoluteFilePath(), text,
                     reinterpret_cast<HWND>(window->winId()));
    co_return;
}

} // namespace zestrel::services
