#include "documents/commands.hpp"

#include "core/command_signature.hpp"
#include "documents/resume_db.hpp"

namespace vorn::documents {

// The rows of this feature's commands, beside their bodies in register_commands:
// optional arguments may be absent or null; every other one is required.
const std::vector<CommandSpec>& command_list() {
    using K = CommandKind;
    using T = ArgType;
    using R = ResultType;
    static const std::vector<CommandSpec> list = {
        {"get_resume_status", K::sync, {}, states<ResumeDb>()},
        {"get_resume_context", K::sync, {}, states<ResumeDb>()},
        {"clear_resume", K::sync, {}, states<ResumeDb>(), R::none},
        {"get_context_attachments", K::sync, {}, states<ResumeDb>()},
        {"clear_context_attachment", K::sync, {{"attachmentId", T::integer, false}}, states<ResumeDb>(), R::none},
        {"upload_resume", K::async, {{"filePath", T::string, false}, {"token", T::string, true}}, states<ResumeDb>()},
        {"upload_context_attachment", K::async, {{"filePath", T::string, false}, {"token", T::string, true}}, states<ResumeDb>()},
        {"summarize_listen_context", K::async, {{"token", T::string, false}, {"description", T::string, true}}, states<ResumeDb>()},
    };
    return list;
}

}  // namespace vorn::documents
