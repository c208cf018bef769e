// Small ELF files for the version-record tests: an ELF64 file holding one
// named section with the given bytes (or no sections but the name table).
#pragma once

#include <elf.h>

#include <cstring>
#include <string>

namespace kptest {

// Lays out an ELF64 image in memory as file header, section bytes, name table, then section
// headers, and returns it as a string for the caller to store. All offsets are worked out first,
// so the headers can be filled in before anything is copied. With an empty section name the bytes
// are still copied, but no section header points to them.
inline std::string MakeElfWithSection(const std::string& sectionName, const std::string& bytes) {
  const bool withSection = !sectionName.empty();
  std::string names = std::string(1, '\0') + ".shstrtab" + std::string(1, '\0');
  // Taken before the name is appended, so it is the offset where that name will start: 11, after
  // the leading NUL and ".shstrtab" with its NUL.
  const Elf64_Word recordName = static_cast<Elf64_Word>(names.size());
  if (withSection) names += sectionName + std::string(1, '\0');

  const size_t dataOffset = sizeof(Elf64_Ehdr);
  const size_t namesOffset = dataOffset + bytes.size();
  // Rounded up to a multiple of 8 to align the header table: 10 bytes under ".kp_version" end at
  // 64 + 10 + 23 = 97, giving 104.
  const size_t headersOffset = (namesOffset + names.size() + 7) / 8 * 8;
  // Entry 0 stays zeroed, as ELF reserves it.
  Elf64_Shdr sections[3] = {};
  sections[1].sh_name = 1;
  sections[1].sh_type = SHT_STRTAB;
  sections[1].sh_offset = namesOffset;
  sections[1].sh_size = names.size();
  sections[2].sh_name = recordName;
  sections[2].sh_type = SHT_PROGBITS;
  sections[2].sh_flags = SHF_ALLOC;
  sections[2].sh_offset = dataOffset;
  sections[2].sh_size = bytes.size();
  // The named section comes last, so a count of 2 drops it without renumbering the name table.
  const int count = withSection ? 3 : 2;

  Elf64_Ehdr header = {};
  memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_shoff = headersOffset;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = static_cast<Elf64_Half>(count);
  header.e_shstrndx = 1;

  std::string file(headersOffset + count * sizeof(Elf64_Shdr), '\0');
  memcpy(&file[0], &header, sizeof header);
  memcpy(&file[dataOffset], bytes.data(), bytes.size());
  memcpy(&file[namesOffset], names.data(), names.size());
  memcpy(&file[headersOffset], sections, count * sizeof(Elf64_Shdr));
  return file;
}

// A file whose version record is text.
inline std::string MakeVersionedElf(const std::string& recordText) {
  // The closing NUL counts towards the section's size.
  return MakeElfWithSection(".kp_version", recordText + std::string(1, '\0'));
}

}  // namespace kptest
