// placeholder so the library links before its first module lands
namespace zestrel { }
