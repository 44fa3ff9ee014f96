# The one source of the version: the app (zestrel_version.h), zestrel-backend --version, the
# Windows resource of quirlo_app and what the Wine test expects of it all read these two.
set(ZESTREL_VERSION 1.4.5)
set(ZESTREL_BUILD_NUMBER 20)
