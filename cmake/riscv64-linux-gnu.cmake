# riscv64: 64-bit RISC-V boards.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(sablona_triplet riscv64-linux-gnu)
set(sablona_qemu qemu-riscv64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
