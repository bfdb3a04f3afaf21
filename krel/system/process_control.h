#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krel::system
{

// Whether this process runs with administrative rights (as root).
bool is_elevated();
// is_elevated(), computed once per run.
bool is_running_as_admin();

// The file name of a process's executable ("velkran"), or an empty text.
std::string get_process_name(int32_t process_id);

// Restricts every thread of a process to the processors of the mask that
// exist on the machine; true when the affinity was set.
bool set_process_affinity(int32_t process_id, uint64_t mask);

// Splits the machine's processors between the processes whose executable
// name matches one of the blank-separated keywords (the highest
// `reserved_cores` processors) and all others (the rest but processor 0).
// With no reserved cores every process gets every processor again.
void set_all_process_affinity(const std::string& keywords, int32_t reserved_cores);

// How the processors are split.
struct affinity_split
{
    uint64_t available = 0; // every processor but processor 0
    uint64_t others = 0;    // the lowest available ones, for the other processes
    uint64_t own = 0;       // the highest `reserved` ones, for the program's processes
};
affinity_split split_processors(uint32_t hardware_threads, int32_t reserved_cores);

// The number of processors to reserve for the program: 70 % of the hardware
// threads, rounded down to an even number.
int32_t get_reserved_core_count(uint32_t hardware_threads);

// A mask as 64 "0"/"1" characters, most significant first, then " - counts : "
// and the number of bits set.
std::string format_affinity_mask(uint64_t mask);

// The ids of the machine's processes (at most 1024). Tests install their own
// list so that only their own child processes are touched; an empty function
// restores the listing of /proc.
using process_lister = std::function<std::vector<int32_t>()>;
void set_process_lister(process_lister lister);
std::vector<int32_t> list_processes();

// The processor count the split counts (0 restores the machine's) and where
// set_all_process_affinity sets each process's mask (empty restores
// set_process_affinity): tests split a machine of another size than theirs.
void set_processor_count(uint32_t count);
using affinity_setter = std::function<bool(int32_t process_id, uint64_t mask)>;
void set_affinity_setter(affinity_setter setter);

} // namespace krel::system
