# armel: 32-bit ARM with software floating point, built for ARMv5TE, so
# that it also runs on ARMv6 boards (Raspberry Pi 1 and Zero) and ARMv7.
set(sablona_triplet arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
