// The plain version of the transcoding kernels (transcode_scalar.h).
#include "kernels/transcode_scalar.h"

#include "kernels/versions.h"

namespace tov::scalar {

TranscodeDone transcode(unsigned shape, const TranscodeArgs &a) {
    return dispatch_transcode<PlainTranscode>(shape, a);
}

} // namespace tov::scalar
