// The Version 7 nodelist: the B-tree search of the index, reading a data
// record and unpacking its names. One input holds both files:
//   bytes 0-7   the address sought (zone, net, node, point, little-endian)
//   bytes 8-11  a data offset read directly as well
//   bytes 12-13 the length N of the index
//   then N bytes of index (NODEX.NDX) and the rest as data file (NODEX.dat)
#include <cstring>

#include "common/bytes.h"
#include "fuzz_support.h"
#include "nodelist/v7.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 14) return 0;
    FtnAddress address{};
    address.zone = static_cast<int16_t>(get_le16(data));
    address.net = static_cast<int16_t>(get_le16(data + 2));
    address.node = static_cast<int16_t>(get_le16(data + 4));
    address.point = static_cast<int16_t>(get_le16(data + 6));
    long offset = static_cast<long>(get_le16(data + 8) | (get_le16(data + 10) << 16));
    size_t index_size = get_le16(data + 12);
    data += 14;
    size -= 14;
    if (index_size > size) index_size = size;
    fuzz_write("NODEX.NDX", data, index_size);
    fuzz_write("NODEX.dat", data + index_size, size - index_size);

    // The configuration's nodelist directory is the scratch directory, so
    // the lookup finds these two files for the domain fidonet.
    V7Record record{};
    char system_name[V7_SYSTEM_NAME_SIZE] = "", sysop[V7_SYSOP_NAME_SIZE] = "";
    char location[V7_LOCATION_SIZE] = "", password[V7_PASSWORD_SIZE] = "";
    char phone[V7_PHONE_SIZE] = "";
    if (v7_lookup(&address, &record, system_name, sysop, location, password, phone)) {
        fuzz_check(strlen(system_name) < V7_SYSTEM_NAME_SIZE, "system name room");
        fuzz_check(strlen(phone) < V7_PHONE_SIZE, "phone room");
    }
    FtnAddress found;
    v7_read_record(offset, &found, &record, system_name, sysop, location, password, phone);
    // Unpacking on its own, over the data bytes.
    size_t count = size - index_size;
    if (count > V7_PACKED_MAX) count = V7_PACKED_MAX;
    char text[V7_PACKED_MAX / 2 * 3 + 1];
    v7_unpack(data + index_size, static_cast<int>(count), text);
    return 0;
}
