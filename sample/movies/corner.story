# The texture movie "movtex.bin" (4 s at 30 frames a second, looping in the
# screen's top-left corner), drawn by movgen from pictures/movie.pic's
# pictures at the movie's own size: the camera pans slowly across the dusk
# hill where Misaki stands and back. Without fades the loop joins with no
# seam, and its first frame is the still (background 5).
canvas 192 108
fade 0

# shot PICTURE FRAMES  X0 Y0 W0 H0  X1 Y1 W1 H1 (the source rectangle's move)
shot movtex_dusk.png  60   0 0 192 108   40 0 192 108
shot movtex_dusk.png  60   40 0 192 108  0 0 192 108
