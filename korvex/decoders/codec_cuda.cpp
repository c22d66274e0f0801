/*
 * Decodes H.264 with the CUDA driver and video decoder libraries, loaded at run time. One
 * process-wide runtime holds the libraries, their functions and a context on device 0; the first
 * object creates it and the last tears it down. Each open decoder also counts itself in a named
 * shared record of GPU decode speed, guarded by a named mutex, and refuses to open while that
 * speed is low. The parser's callbacks decode pictures and queue their display records; each
 * decode or drain call copies one queued surface as NV12 into the caller's buffer. A coded size
 * the decoder was not made for hands every later call to a software decoder.
 */
#include "korvex/decoders/codec_cuda.h"

#include <cstring>
#include <mutex>

#include "korvex/decoders/picture_copy.h"
#include "platform/kernel/sections.h"

// Live CCodecCuda objects: changed only under the runtime lock, so the load at 1 and the unload at
// 0 never interleave.
LONG volatile g_lCudaInstances = 0;

namespace {

constexpr char16_t kSpeedRecordName[] = u"QVCudaDecodeSpeedFileMapping";
constexpr char16_t kSpeedMutexName[] = u"QVCudaDecodeSpeedMutex";
constexpr DWORD kMinSharedSpeed = 90;  // below this the GPU counts as loaded
constexpr DWORD kMaxWidth = 1920, kMaxHeight = 1088;

struct CudaFunctions {
  PFN_cuInit cuInit;
  PFN_cuDeviceGetCount cuDeviceGetCount;
  PFN_cuDeviceGet cuDeviceGet;
  PFN_cuDeviceComputeCapability cuDeviceComputeCapability;
  PFN_cuDeviceTotalMem_v2 cuDeviceTotalMem_v2;
  PFN_cuDeviceGetName cuDeviceGetName;
  PFN_cuCtxCreate_v2 cuCtxCreate_v2;
  PFN_cuCtxDestroy_v2 cuCtxDestroy_v2;
  PFN_cuCtxSetCurrent cuCtxSetCurrent;
  PFN_cuDriverGetVersion cuDriverGetVersion;
  PFN_cuMemAllocHost_v2 cuMemAllocHost_v2;
  PFN_cuMemFreeHost cuMemFreeHost;
  PFN_cuMemcpyDtoH_v2 cuMemcpyDtoH_v2;
  PFN_cuvidCreateVideoParser cuvidCreateVideoParser;
  PFN_cuvidDestroyVideoParser cuvidDestroyVideoParser;
  PFN_cuvidParseVideoData cuvidParseVideoData;
  PFN_cuvidCreateDecoder cuvidCreateDecoder;
  PFN_cuvidDestroyDecoder cuvidDestroyDecoder;
  PFN_cuvidDecodePicture cuvidDecodePicture;
  PFN_cuvidMapVideoFrame cuvidMapVideoFrame;
  PFN_cuvidUnmapVideoFrame cuvidUnmapVideoFrame;
};

// The process-wide part: both libraries, their functions and one context on
// device 0, from the first decoder object to the last.
struct CudaRuntime {
  std::mutex lock;  // over the object count's transitions and the loading
  std::u16string driverName = u"libcuda.so.1";
  std::u16string decoderName = u"libnvcuvid.so.1";
  HMODULE driver = nullptr;
  HMODULE decoder = nullptr;
  CudaFunctions api{};
  CUcontext context = nullptr;
};

CudaRuntime &Runtime() {
  // Allocated once and never deleted, so it stays usable by objects destroyed late in static
  // destruction.
  static auto *runtime = new CudaRuntime;
  return *runtime;
}

const CudaFunctions &Api() { return Runtime().api; }

struct ProcSlot {
  bool fromDecoder;
  const char *name;
  FARPROC *target;
};

// Reinterprets each typed function pointer as FARPROC, so that one loop can fill them all.
template <class F>
ProcSlot Slot(bool fromDecoder, const char *name, F &target) {
  return {fromDecoder, name, reinterpret_cast<FARPROC *>(&target)};
}

bool LoadFunctions(CudaRuntime &runtime) {
  // Library handles stay loaded when a later step fails; UnloadRuntime frees whichever were set
  // when the last object goes.
  runtime.driver = LoadLibraryW(runtime.driverName.c_str());
  runtime.decoder = LoadLibraryW(runtime.decoderName.c_str());
  if (!runtime.driver || !runtime.decoder) return false;
  CudaFunctions &f = runtime.api;
  const ProcSlot slots[] = {
      Slot(false, "cuInit", f.cuInit),
      Slot(false, "cuDeviceGetCount", f.cuDeviceGetCount),
      Slot(false, "cuDeviceGet", f.cuDeviceGet),
      Slot(false, "cuDeviceComputeCapability", f.cuDeviceComputeCapability),
      Slot(false, "cuDeviceTotalMem_v2", f.cuDeviceTotalMem_v2),
      Slot(false, "cuDeviceGetName", f.cuDeviceGetName),
      Slot(false, "cuCtxCreate_v2", f.cuCtxCreate_v2),
      Slot(false, "cuCtxDestroy_v2", f.cuCtxDestroy_v2),
      Slot(false, "cuCtxSetCurrent", f.cuCtxSetCurrent),
      Slot(false, "cuDriverGetVersion", f.cuDriverGetVersion),
      Slot(false, "cuMemAllocHost_v2", f.cuMemAllocHost_v2),
      Slot(false, "cuMemFreeHost", f.cuMemFreeHost),
      Slot(false, "cuMemcpyDtoH_v2", f.cuMemcpyDtoH_v2),
      Slot(true, "cuvidCreateVideoParser", f.cuvidCreateVideoParser),
      Slot(true, "cuvidDestroyVideoParser", f.cuvidDestroyVideoParser),
      Slot(true, "cuvidParseVideoData", f.cuvidParseVideoData),
      Slot(true, "cuvidCreateDecoder", f.cuvidCreateDecoder),
      Slot(true, "cuvidDestroyDecoder", f.cuvidDestroyDecoder),
      Slot(true, "cuvidDecodePicture", f.cuvidDecodePicture),
      Slot(true, "cuvidMapVideoFrame", f.cuvidMapVideoFrame),
      Slot(true, "cuvidUnmapVideoFrame", f.cuvidUnmapVideoFrame),
  };
  for (const ProcSlot &slot : slots) {
    *slot.target = GetProcAddress(slot.fromDecoder ? runtime.decoder : runtime.driver, slot.name);
    // The first missing symbol stops the load; slots already filled keep their values until
    // UnloadRuntime clears them.
    if (*slot.target == nullptr) return false;
  }
  return true;
}

bool DeviceUsable(const CudaFunctions &f) {
  // Only device 0 is checked. Each step stops at the first failure, and compute capability must be
  // at least 1.1.
  int version = 0, count = 0, major = 0, minor = 0;
  CUdevice device = 0;
  size_t memory = 0;
  if (f.cuInit(0) != CUDA_SUCCESS) return false;
  if (f.cuDriverGetVersion(&version) != CUDA_SUCCESS || version < 4010) return false;
  if (f.cuDeviceGetCount(&count) != CUDA_SUCCESS || count < 1) return false;
  if (f.cuDeviceGet(&device, 0) != CUDA_SUCCESS) return false;
  if (f.cuDeviceComputeCapability(&major, &minor, device) != CUDA_SUCCESS) return false;
  if (!(major > 1 || (major == 1 && minor >= 1))) return false;
  return f.cuDeviceTotalMem_v2(&memory, device) == CUDA_SUCCESS && memory >= 0x8000000;
}

void LoadRuntime(CudaRuntime &runtime) {
  // Any failure leaves the context null, and Open then answers VDEC_E_UNSUPPORTED.
  if (!LoadFunctions(runtime) || !DeviceUsable(runtime.api)) return;
  CUdevice device = 0;
  runtime.api.cuDeviceGet(&device, 0);
  if (runtime.api.cuCtxCreate_v2(&runtime.context, CU_CTX_SCHED_BLOCKING_SYNC, device) != CUDA_SUCCESS) {
    runtime.context = nullptr;
    return;
  }
  // The context is detached from the loading thread; every use makes it current again through
  // CurrentContext.
  runtime.api.cuCtxSetCurrent(nullptr);
}

void UnloadRuntime(CudaRuntime &runtime) {
  if (runtime.context) runtime.api.cuCtxDestroy_v2(runtime.context);
  runtime.context = nullptr;
  if (runtime.driver) FreeLibrary(runtime.driver);
  if (runtime.decoder) FreeLibrary(runtime.decoder);
  runtime.driver = runtime.decoder = nullptr;
  // The function pointers are cleared together with the libraries, so none outlives its module.
  runtime.api = CudaFunctions{};
}

// Makes the shared context current on this thread for a scope.
class CurrentContext {
 public:
  // Ok is false when the context cannot be made current; the destructor detaches in either case.
  CurrentContext() : ok_(Api().cuCtxSetCurrent(Runtime().context) == CUDA_SUCCESS) {}
  ~CurrentContext() { Api().cuCtxSetCurrent(nullptr); }
  bool Ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace

// The names take effect only at the next load, when the object count next rises from 0 to 1.
void CudaSetLibraryNames(const std::u16string &driver, const std::u16string &decoder) {
  CudaRuntime &runtime = Runtime();
  std::lock_guard guard(runtime.lock);
  runtime.driverName = driver;
  runtime.decoderName = decoder;
}

CCodecCuda::CCodecCuda() {
  CudaRuntime &runtime = Runtime();
  std::lock_guard guard(runtime.lock);
  // The lock makes a second object wait until the first has finished loading.
  if (InterlockedIncrement(&g_lCudaInstances) == 1) LoadRuntime(runtime);
}

CCodecCuda::~CCodecCuda() {
  Close();
  CudaRuntime &runtime = Runtime();
  std::lock_guard guard(runtime.lock);
  if (InterlockedDecrement(&g_lCudaInstances) == 0) UnloadRuntime(runtime);
}

// The record is a named mapping shared across processes. GetLastError right after the create call
// tells whether another user made it first. The maker sets one user, the mutex name and a speed of
// 0; any later user only adds itself to the count.
LONG CCodecCuda::OpenSharedRecord() {
  section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0,
                                sizeof(CUDA_DECODE_SPEED), kSpeedRecordName);
  if (section_ == nullptr) return VDEC_E_FAIL;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  shared_ = static_cast<CUDA_DECODE_SPEED *>(
      MapViewOfFile(section_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CUDA_DECODE_SPEED)));
  if (shared_ == nullptr) return VDEC_E_FAIL;
  if (existed) {
    InterlockedIncrement(reinterpret_cast<LONG volatile *>(&shared_->dwUsers));
  } else {
    shared_->dwUsers = 1;
    std::memcpy(shared_->wszMutexName, kSpeedMutexName, sizeof(kSpeedMutexName));
    shared_->dwSpeed = 0;
  }
  // This flag lets CloseSharedRecord take this object out of the user count exactly once.
  countedInShared_ = true;
  return 0;
}

void CCodecCuda::CloseSharedRecord() {
  if (shared_ && countedInShared_) InterlockedDecrement(reinterpret_cast<LONG volatile *>(&shared_->dwUsers));
  countedInShared_ = false;
  if (shared_) UnmapViewOfFile(shared_);
  shared_ = nullptr;
  if (section_) CloseHandle(section_);
  section_ = nullptr;
}

LONG CCodecCuda::Open(const VDEC_CREATE_PARAM *param) {
  // The base is opened first, so parameters and statistics are set even when this open then fails.
  CBaseVideoCodec::Open(param);
  if (Runtime().context == nullptr || param->dwWidth > kMaxWidth || param->dwHeight > kMaxHeight)
    return VDEC_E_UNSUPPORTED;
  if (OpenSharedRecord() < 0) return VDEC_E_FAIL;
  WCHAR mutexName[260];
  std::memcpy(mutexName, shared_->wszMutexName, sizeof(mutexName));
  mutexName[259] = 0;  // another process wrote it
  mutex_ = CreateMutexW(nullptr, FALSE, mutexName);
  if (mutex_ == nullptr) return VDEC_E_FAIL;
  const DWORD speed = shared_->dwSpeed;
  // A speed of 0 means none has been measured yet. Any value from 1 to 89 refuses the open.
  if (speed >= 1 && speed < kMinSharedSpeed) return VDEC_E_UNSUPPORTED;

  CurrentContext current;
  if (!current.Ok()) return VDEC_E_FAIL;
  codedWidth_ = param->dwWidth;
  // 1920x1080 is decoded at a coded height of 1088, a whole number of 16-row macroblocks; the copy
  // still takes only the open height.
  codedHeight_ = param->dwWidth == 1920 && param->dwHeight == 1080 ? 1088 : param->dwHeight;

  CUVIDDECODECREATEINFO create{};
  create.ulWidth = codedWidth_;
  create.ulHeight = codedHeight_;
  create.ulNumDecodeSurfaces = 2;
  create.CodecType = cudaVideoCodec_H264;
  create.ChromaFormat = cudaVideoChromaFormat_420;
  create.ulCreationFlags = cudaVideoCreate_PreferCUVID;
  create.OutputFormat = cudaVideoSurfaceFormat_NV12;
  create.DeinterlaceMode = cudaVideoDeinterlaceMode_Weave;
  create.ulTargetWidth = codedWidth_;
  create.ulTargetHeight = codedHeight_;
  create.ulNumOutputSurfaces = 2;
  create.vidLock = nullptr;
  if (Api().cuvidCreateDecoder(&decoder_, &create) != CUDA_SUCCESS) {
    decoder_ = nullptr;
    return VDEC_E_CREATE;
  }

  CUVIDPARSERPARAMS parser{};
  parser.CodecType = cudaVideoCodec_H264;
  parser.ulMaxNumDecodeSurfaces = 2;
  // The callbacks get this object back through pUserData.
  parser.pUserData = this;
  parser.pfnSequenceCallback = OnSequence;
  parser.pfnDecodePicture = OnDecode;
  parser.pfnDisplayPicture = OnDisplay;
  if (Api().cuvidCreateVideoParser(&parser_, &parser) != CUDA_SUCCESS) {
    parser_ = nullptr;
    return VDEC_E_CREATE;
  }
  // Records zero threads and the CUDA kind in the status.
  SetThreadsAndKind(0, VDEC_KIND_CUDA);
  return 0;
}

void CCodecCuda::ReleaseGpu() {
  // The parser is destroyed before the decoder, since its callbacks use decoder_ and the queue.
  // Each queued display is then mapped and unmapped with no buffer, so nothing is copied.
  if (parser_ || decoder_ || hostBuffer_) {
    CurrentContext current;
    if (parser_) Api().cuvidDestroyVideoParser(parser_);
    parser_ = nullptr;
    for (const auto &display : displayQueue_) MapAndCopy(display, nullptr, 0);
    if (decoder_) Api().cuvidDestroyDecoder(decoder_);
    decoder_ = nullptr;
    if (hostBuffer_) Api().cuMemFreeHost(hostBuffer_);
    hostBuffer_ = nullptr;
    hostBufferSize_ = 0;
  }
  // The queue and the shared record are released even when no GPU object was created.
  displayQueue_.clear();
  if (mutex_) CloseHandle(mutex_);
  mutex_ = nullptr;
  CloseSharedRecord();
}

void CCodecCuda::Close() {
  ReleaseGpu();
  software_.reset();
  sizeMismatch_ = false;
  CBaseVideoCodec::Close();
}

int CCodecCuda::OnSequence(void *user, CUVIDEOFORMAT *format) {
  auto *self = static_cast<CCodecCuda *>(user);
  // Only H.264 4:2:0 at exactly the coded size the decoder was made for is accepted (1); anything
  // else returns 0 and sets the flag Decode checks.
  const bool fits = format->codec == cudaVideoCodec_H264 && format->coded_width == self->codedWidth_ &&
                    format->coded_height == self->codedHeight_ &&
                    format->chroma_format == cudaVideoChromaFormat_420;
  if (!fits) self->sizeMismatch_ = true;
  return fits ? 1 : 0;
}

int CCodecCuda::OnDecode(void *user, CUVIDPICPARAMS *picture) {
  auto *self = static_cast<CCodecCuda *>(user);
  return Api().cuvidDecodePicture(self->decoder_, picture) == CUDA_SUCCESS ? 1 : 0;
}

int CCodecCuda::OnDisplay(void *user, CUVIDPARSERDISPINFO *display) {
  // Pictures wait here until a DecodeFrame or DrainFrame call copies them out, at most one per
  // call.
  static_cast<CCodecCuda *>(user)->displayQueue_.push_back(*display);
  return 1;
}

bool CCodecCuda::MapAndCopy(const CUVIDPARSERDISPINFO &display, BYTE *buffer, DWORD capacity) {
  CUVIDPROCPARAMS params{};
  params.progressive_frame = display.progressive_frame;
  params.top_field_first = display.top_field_first;
  CUdeviceptr surface = 0;
  unsigned int pitch = 0;
  if (Api().cuvidMapVideoFrame(decoder_, display.picture_index, &surface, &pitch, &params) != CUDA_SUCCESS)
    return false;
  if (surface == 0 || pitch == 0) return false;
  // The surface holds pitch x coded height luma bytes, then half as many for the interleaved
  // chroma. Example: pitch 2048 and 1088 rows give 3342336 bytes, with chroma starting at 2228224.
  const size_t surfaceBytes = size_t(pitch) * codedHeight_ * 3 / 2;
  bool copied = false;
  // The pinned host buffer only grows. A failed allocation leaves it null, so this picture is not
  // copied and the next call tries again.
  if (hostBufferSize_ < surfaceBytes) {
    if (hostBuffer_) Api().cuMemFreeHost(hostBuffer_);
    hostBuffer_ = nullptr;
    hostBufferSize_ = 0;
    if (Api().cuMemAllocHost_v2(&hostBuffer_, surfaceBytes) == CUDA_SUCCESS) hostBufferSize_ = surfaceBytes;
  }
  const DWORD w = Param().dwWidth, h = Param().dwHeight;
  // Copies only with a buffer, a pitch at least as wide as the picture and room for w x h x 3/2
  // bytes. Example: 1920x1080 needs 3110400.
  if (buffer && hostBuffer_ && pitch >= w && ULONGLONG(w) * h * 3 / 2 <= capacity &&
      Api().cuMemcpyDtoH_v2(hostBuffer_, surface, surfaceBytes) == CUDA_SUCCESS) {
    const BYTE *host = static_cast<const BYTE *>(hostBuffer_);
    CopyPlane(buffer, host, pitch, w, h);
    // The chroma rows are read from pitch x coded height in the surface and written after the
    // open-size luma plane, w x h bytes in.
    CopyPlane(buffer + size_t(w) * h, host + size_t(pitch) * codedHeight_, pitch, w, h / 2);
    copied = true;
  }
  // A mapped frame is always unmapped. The result is true only when that succeeded and the picture
  // was copied.
  return Api().cuvidUnmapVideoFrame(decoder_, surface) == CUDA_SUCCESS && copied;
}

LONG CCodecCuda::DeliverQueued(BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) {
  if (displayQueue_.empty()) return VDEC_E_NO_PICTURE;
  const CUVIDPARSERDISPINFO display = displayQueue_.front();
  // The display record is consumed even when its copy fails, and that picture is then reported as
  // VDEC_E_NO_PICTURE.
  displayQueue_.pop_front();
  if (!MapAndCopy(display, buffer, capacity)) return VDEC_E_NO_PICTURE;
  out = {FOURCC_NV12, Param().dwWidth, Param().dwHeight};
  return 0;
}

LONG CCodecCuda::DecodeFrame(const BYTE *data, DWORD length, BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) {
  CurrentContext current;
  if (!current.Ok()) return VDEC_E_FAIL;
  CUVIDSOURCEDATAPACKET packet{};
  packet.payload_size = length;
  packet.payload = data;
  // The parse result is not checked. The answer is whatever the display queue holds after the
  // parse, and several pictures from one parse wait for later calls.
  Api().cuvidParseVideoData(parser_, &packet);
  return DeliverQueued(buffer, capacity, out);
}

LONG CCodecCuda::DrainFrame(BYTE *buffer, DWORD capacity, DECODED_PICTURE &out) {
  CurrentContext current;
  if (!current.Ok()) return VDEC_E_FAIL;
  return DeliverQueued(buffer, capacity, out);
}

void CCodecCuda::ShareSpeed() {
  VDEC_STATUS status{};
  CBaseVideoCodec::GetStatus(&status);
  // Nothing is shared until the base has measured a speed, or without the record and its mutex.
  if (status.dwDecodeSpeed == 0 || shared_ == nullptr || mutex_ == nullptr) return;
  const bool first = shared_->dwSpeed == 0;
  // After the first value, the shared speed is updated only on every 32nd counted picture.
  if (!first && status.dwFrames % 32 != 0) return;
  // The mutex is tried without waiting, so a busy record only costs this update.
  if (WaitForSingleObject(mutex_, 0) != WAIT_OBJECT_0) return;  // busy: skip this update
  if (first) {
    shared_->dwSpeed = status.dwDecodeSpeed;
  } else {
    // The user count is changed by other processes with interlocked calls, so it is read
    // atomically.
    const DWORD users = __atomic_load_n(&shared_->dwUsers, __ATOMIC_SEQ_CST);
    // Weighted by the user count. Example: 3 users, shared 100, this decoder 60 gives (300 + 60) /
    // 4 = 90.
    shared_->dwSpeed = DWORD((ULONGLONG(users) * shared_->dwSpeed + status.dwDecodeSpeed) / (ULONGLONG(users) + 1));
  }
  ReleaseMutex(mutex_);
}

LONG CCodecCuda::SwitchToSoftware() {
  VDEC_CREATE_PARAM param = Param();
  // The same open parameters without the hardware flag go back to VdecCreate for a software
  // decoder.
  param.dwFlags &= ~VDEC_FLAG_HARDWARE;
  CBaseVideoCodec *software = nullptr;
  const LONG result = VdecCreate(&param, &software);
  // On failure the CUDA path stays in place and Decode returns the caller's original result.
  if (result < 0) return result;
  software_.reset(software);
  // GetColor overwrites the four colour values; the size and the last field keep these values.
  COLOR_ADJUST color{sizeof(COLOR_ADJUST), 64, 64, 64, 64, 0};
  GetColor(&color);
  software_->SetColor(&color);
  // The GPU objects and the shared record are released only once the software decoder exists and
  // has the current colour.
  ReleaseGpu();
  return 0;
}

LONG CCodecCuda::Decode(const BYTE *data, DWORD length, VIDEO_PICTURE *picture) {
  // Once the switch has happened, every call goes to the software decoder.
  if (software_) return software_->Decode(data, length, picture);
  VDEC_STATUS before{};
  CBaseVideoCodec::GetStatus(&before);
  const LONG result = CBaseVideoCodec::Decode(data, length, picture);
  VDEC_STATUS after{};
  CBaseVideoCodec::GetStatus(&after);
  // The speed is shared only when the base actually counted a picture during this call.
  if (after.dwFrames != before.dwFrames) ShareSpeed();
  // The GPU decoder was made for another coded size: software takes over.
  if (result == VDEC_E_NO_PICTURE && sizeMismatch_ && SwitchToSoftware() == 0)
    return software_->Decode(data, length, picture);
  return result;
}

LONG CCodecCuda::SetColor(const COLOR_ADJUST *color) {
  const LONG result = CBaseVideoCodec::SetColor(color);
  // The base keeps the values too, so a later switch to software carries them over.
  return software_ ? software_->SetColor(color) : result;
}

LONG CCodecCuda::GetStatus(VDEC_STATUS *status) {
  // After a switch, status and flush come from the software decoder, with its own counts.
  return software_ ? software_->GetStatus(status) : CBaseVideoCodec::GetStatus(status);
}

LONG CCodecCuda::Flush(VIDEO_PICTURE *picture) {
  return software_ ? software_->Flush(picture) : CBaseVideoCodec::Flush(picture);
}
