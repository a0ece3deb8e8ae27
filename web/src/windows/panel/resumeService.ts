// The resume commands the Settings tab uses, with the desktop's file picker.

import { invoke, invokeCommand } from '../../shell/ipc';
import { AuthService } from '../../shell/services/auth';

export interface ResumeStatus {
  fileName: string;
  updatedAt: number;
  thumbnail: string | null;
}

const DOCUMENT_FILTER = {
  name: 'Resume or context document',
  extensions: ['pdf', 'docx', 'jpg', 'jpeg', 'png', 'webp'],
};

async function sessionToken(): Promise<string | null> {
  try {
    return (await AuthService.getAuthState()).token ?? null;
  } catch {
    return null;
  }
}

export const ResumeService = {
  getStatus: () => invokeCommand<ResumeStatus | null>('get_resume_status'),
  clear: () => invokeCommand('clear_resume'),
  /** The uploaded resume's status, or null when the picker was cancelled. */
  pickAndUpload: async (): Promise<ResumeStatus | null> => {
    const picked = await invoke<string | string[] | null>('plugin:dialog|open', {
      multiple: false,
      directory: false,
      filters: [DOCUMENT_FILTER],
    });
    const filePath = Array.isArray(picked) ? (picked[0] ?? null) : picked;
    if (filePath === null) return null;
    // A Word document is read locally, so it never needs the token.
    const token = filePath.toLowerCase().endsWith('.docx') ? null : await sessionToken();
    return invokeCommand<ResumeStatus>('upload_resume', { filePath, token });
  },
};
