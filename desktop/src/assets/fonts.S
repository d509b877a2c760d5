// The six DejaVu faces the window and the figure rasteriser draw with, taken
// byte for byte from Debian's font packages at build time; the assembler
// finds the files through the font folder the build adds to its search path.
        .section .rodata

        .macro ko_face name, file
        .balign 16
        .globl  ko_font_\name\()_begin
        .hidden ko_font_\name\()_begin
ko_font_\name\()_begin:
        .incbin "\file"
        .globl  ko_font_\name\()_end
        .hidden ko_font_\name\()_end
ko_font_\name\()_end:
        .byte   0
        .endm

        ko_face sans, "DejaVuSans.ttf"
        ko_face sans_bold, "DejaVuSans-Bold.ttf"
        ko_face sans_mono, "DejaVuSansMono.ttf"
        ko_face serif, "DejaVuSerif.ttf"
        ko_face serif_italic, "DejaVuSerif-Italic.ttf"
        ko_face serif_bold, "DejaVuSerif-Bold.ttf"

        .section .note.GNU-stack,"",@progbits
