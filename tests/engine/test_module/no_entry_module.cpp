// A library that loads but is no application module.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT int zestrel_something_else() {
    return 42;
}
