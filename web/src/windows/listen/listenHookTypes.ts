// The label, translation and toast functions the Listen window's hooks take.

import type { useI18n } from '../../i18n/useI18n';
import type { useStableToast } from './useStableToast';

export type Translate = ReturnType<typeof useI18n>['t'];
export type Label = (key: string, fallback: string) => string;
export type Toast = ReturnType<typeof useStableToast>;
