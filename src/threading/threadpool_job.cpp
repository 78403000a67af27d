#include "threading/threadpool_job.h"

// Out of line: the class's virtual table lives in this one object file.
TPoolJob::~TPoolJob() = default;
