# The full-screen movie 1 ("kp0001.bin", 10 s at 30 frames a second), drawn by
# movgen from the sample's own pictures (tools/README.md, "movgen"): the
# title over the dusk sky, then the school gate with Misaki, the hill with
# Ren and the station, each shot panning or zooming and cross-fading into
# the next, and the title again at the end.
canvas 1024 576
fade 15

# shot PICTURE FRAMES  X0 Y0 W0 H0  X1 Y1 W1 H1 (the source rectangle's move)
shot roll_sky.png    75   0 0 1024 576     0 0 1024 576
shot bg_gate.png     75   0 0 1024 576     160 60 768 432
shot bg_hill.png     75   0 72 768 432     256 72 768 432
shot bg_station.png  75   128 72 768 432   0 0 1024 576

# overlay PICTURE FIRST FRAMES  X0 Y0  X1 Y1 [alpha PICTURE]
overlay movie_title.png  0 80     0 210  0 180
overlay misaki.png       80 70    700 16  560 16  alpha misaki_a.png
overlay ren.png          155 70   60 16   220 16  alpha ren_a.png
overlay movie_title.png  235 65   0 330  0 300
