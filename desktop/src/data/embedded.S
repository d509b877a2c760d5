// The two JSON texts the desktop carries: the model family's index and the
// Calculus model's display catalogue, taken byte for byte from desktop/data/
// (on the assembler's search path).
#include "../assets/embed.inc"

        .section .rodata
        ko_embed ko_family_index, "family_index.json"
        ko_embed ko_calculus_catalogue, "calculus_catalogue.json"

        .section .note.GNU-stack,"",@progbits
