# mips64el: 64-bit little-endian MIPS, whose kernel's uname -m says mips64.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(sablona_triplet mips64el-linux-gnuabi64)
set(sablona_qemu qemu-mips64el-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
