#include "core/error_text.h"

#include "core/recipe_import/recipe_import.h"
#include "data/models/format_error.h"
#include "supabase/errors.h"

namespace zestrel {

namespace {

QString plain(const std::exception& error) {
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

} // namespace

QString errorText(const std::exception& error) {
    if (const auto* retryable = dynamic_cast<const supabase::AuthRetryableError*>(&error)) {
        // Without a status the auth layer wraps what its HTTP client threw (no network, an
        // answer that is not JSON); its message is that failure's text, which reads as a
        // plain error.
        if (retryable->status() == 0)
            return QStringLiteral("Exception: ") + retryable->message();
        return QString::fromUtf8(error.what());
    }
    if (dynamic_cast<const supabase::AuthError*>(&error) ||
        dynamic_cast<const supabase::PostgrestError*>(&error) ||
        dynamic_cast<const supabase::StorageError*>(&error))
        return QString::fromUtf8(error.what());
    if (const auto* import = dynamic_cast<const RecipeImportException*>(&error))
        return import->message();
    if (dynamic_cast<const FormatError*>(&error))
        return QStringLiteral("FormatException: ") + QString::fromUtf8(error.what());
    return plain(error);
}

QString errorText(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

} // namespace zestrel
