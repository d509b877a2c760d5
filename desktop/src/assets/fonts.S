// The six DejaVu faces the window and the figure rasteriser draw with, taken
// byte for byte from Debian's font packages at build time; the assembler
// finds the files through the font folder the build adds to its search path.
#include "embed.inc"

        .section .rodata
        ko_embed ko_font_sans, "DejaVuSans.ttf"
        ko_embed ko_font_sans_bold, "DejaVuSans-Bold.ttf"
        ko_embed ko_font_sans_mono, "DejaVuSansMono.ttf"
        ko_embed ko_font_serif, "DejaVuSerif.ttf"
        ko_embed ko_font_serif_italic, "DejaVuSerif-Italic.ttf"
        ko_embed ko_font_serif_bold, "DejaVuSerif-Bold.ttf"

        .section .note.GNU-stack,"",@progbits
