# mips64el: 64-bit little-endian MIPS, whose kernel's uname -m says mips64.
set(sablona_triplet mips64el-linux-gnuabi64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
