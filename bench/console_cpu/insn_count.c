/* A qemu TCG plugin that counts the guest instructions a 32-bit MIPS
 * program runs, and its multiplies: for each `mult`/`multu`/`div`/`divu`
 * and multiply-accumulate, how many instructions later its result is first
 * read by `mfhi`/`mflo` in the same translation block (the console's CPU stalls on such a read until
 * the multiply is done, so a short distance costs cycles).
 *
 * Built against qemu's plugin header from Debian's source of the installed
 * qemu (scripts/install.sh bench); loaded as
 *
 *   qemu-mipsel -plugin ./libvornax_insn_count.so,out=FILE PROGRAM ...
 *
 * At exit it writes one JSON line to FILE (or to qemu's log without out=):
 * instructions, multiplies, and multiplies by distance to their first
 * read (1, 2, 3, 4 and more, none in the block).
 *
 * Counting is static per block and dynamic per execution: each translation
 * keeps its own record, incremented inline each time the block runs.
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

enum { DISTANCES = 5 }; /* 1, 2, 3, 4+ instructions, and not read in the block */

struct block {
  uint64_t executions; /* incremented inline by the translated code */
  uint32_t instructions;
  uint32_t multiplies;
  uint32_t by_distance[DISTANCES];
  struct block *next;
};

static struct block *blocks;
static char *out_path;

/* MIPS I/II encodings: SPECIAL (opcode 0) with these function fields. */
enum { MFHI = 0x10, MFLO = 0x12, MULT = 0x18, MULTU = 0x19, DIV = 0x1a, DIVU = 0x1b };
/* The console's multiply-accumulate, which the harness runs as MIPS32's:
 * SPECIAL2 (opcode 0x1c), madd, maddu, msub, msubu. */
enum { SPECIAL2 = 0x1c, MADD = 0x00, MADDU = 0x01, MSUB = 0x04, MSUBU = 0x05 };

static uint32_t word_of(const struct qemu_plugin_insn *insn) {
  uint32_t word = 0;
  if (qemu_plugin_insn_size(insn) == 4) memcpy(&word, qemu_plugin_insn_data(insn), 4);
  return word; /* the guest and this host are both little-endian */
}

static int special(uint32_t word, int function) {
  return (word >> 26) == 0 && (word & 0x3f) == (uint32_t)function;
}

static int multiply_accumulate(uint32_t word) {
  uint32_t function = word & 0x3f;
  return (word >> 26) == SPECIAL2 &&
         (function == MADD || function == MADDU || function == MSUB || function == MSUBU);
}

static int is_multiply(uint32_t word) {
  return special(word, MULT) || special(word, MULTU) || special(word, DIV) || special(word, DIVU) ||
         multiply_accumulate(word);
}

static int reads_result(uint32_t word) { return special(word, MFHI) || special(word, MFLO); }

static void on_translation(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  struct block *b = calloc(1, sizeof *b);
  size_t n = qemu_plugin_tb_n_insns(tb);
  b->instructions = (uint32_t)n;
  for (size_t i = 0; i < n; ++i) {
    if (!is_multiply(word_of(qemu_plugin_tb_get_insn(tb, i)))) continue;
    ++b->multiplies;
    int bucket = DISTANCES - 1;
    for (size_t j = i + 1; j < n; ++j) {
      uint32_t w = word_of(qemu_plugin_tb_get_insn(tb, j));
      if (reads_result(w)) {
        size_t d = j - i;
        bucket = d >= 4 ? 3 : (int)d - 1;
        break;
      }
      if (is_multiply(w)) break; /* overwritten before it was read */
    }
    ++b->by_distance[bucket];
  }
  b->next = blocks;
  blocks = b;
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->executions, 1);
}

static void report_at_exit(qemu_plugin_id_t id, void *data) {
  (void)id;
  (void)data;
  uint64_t instructions = 0, multiplies = 0, by_distance[DISTANCES] = {0};
  for (struct block *b = blocks; b != NULL; b = b->next) {
    instructions += b->executions * b->instructions;
    multiplies += b->executions * b->multiplies;
    for (int d = 0; d < DISTANCES; ++d) by_distance[d] += b->executions * b->by_distance[d];
  }
  char line[512];
  snprintf(line, sizeof line,
           "{\"instructions\": %" PRIu64 ", \"multiplies\": %" PRIu64
           ", \"read_after\": {\"1\": %" PRIu64 ", \"2\": %" PRIu64 ", \"3\": %" PRIu64
           ", \"4+\": %" PRIu64 ", \"unread\": %" PRIu64 "}}\n",
           instructions, multiplies, by_distance[0], by_distance[1], by_distance[2], by_distance[3],
           by_distance[4]);
  FILE *f = out_path != NULL ? fopen(out_path, "w") : NULL;
  if (f != NULL) {
    fputs(line, f);
    fclose(f);
  } else {
    qemu_plugin_outs(line);
  }
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                           char **argv) {
  (void)info;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0) out_path = strdup(argv[i] + 4);
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translation);
  qemu_plugin_register_atexit_cb(id, report_at_exit, NULL);
  return 0;
}
