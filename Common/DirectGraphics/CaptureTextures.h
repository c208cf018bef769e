// The shared capture textures: the one screens capture the picture into
// (1024 edge, a render target), and a second one of the same kind that the
// adventure's wed object is handed with it. The start-up makes both and
// deletes them together at shut-down.
#pragma once

class CVTexture;

CVTexture* GetCaptureTexture();
CVTexture* GetSecondCaptureTexture();
