# Writes build_info.cpp: the build time in Unix seconds (SOURCE_DATE_EPOCH wins when set, for
# reproducible builds) and the release settings, which SETTINGS holds.
#   cmake -DTEMPLATE=build_info.cpp.in -DSETTINGS=release_settings.cmake -DOUT=build_info.cpp -P build_info.cmake
include(${SETTINGS})
string(TIMESTAMP CANTRELA_BUILD_TIMESTAMP "%s" UTC)
configure_file(${TEMPLATE} ${OUT} @ONLY)
