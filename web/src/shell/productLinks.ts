// The maker's public addresses, all under the product's own domain.

export const WEBSITE_URL = 'https://vorn.app';
export const NEW_ISSUE_URL = 'https://vorn.app/issues/new';
export const SUPPORT_EMAIL = 'support@vorn.app';
export const CHANGELOG_URL = 'https://vorn.app/changelog';
export const CC_BY_3_URL = 'https://creativecommons.org/licenses/by/3.0/';
